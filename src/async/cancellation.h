#pragma once

#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>
#include <utility>

// Asks a running operation to give up. The operation holds the token, checks
// cancelled() after each suspension and throws Cancelled (or returns) when it
// is set; what cuts a wait short (a timer, a pending rendezvous) is registered
// with onCancel for as long as the wait lasts. Copies share one state; main
// thread only.
class CancelToken {
    struct State {
        bool cancelled = false;
        quint64 next = 0;
        std::map<quint64, std::function<void()>> wakers;
    };

public:
    // Keeps a wake-up registered while it lives.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration &&other) noexcept
            : state(std::move(other.state))
            , id(other.id)
        {
            other.state.reset();
        }
        Registration &operator=(Registration &&other) noexcept
        {
            std::swap(state, other.state);
            std::swap(id, other.id);
            return *this;
        }
        ~Registration()
        {
            if (const auto shared = state.lock()) shared->wakers.erase(id);
        }

    private:
        friend class CancelToken;
        Registration(std::weak_ptr<State> owner, quint64 key)
            : state(std::move(owner))
            , id(key)
        {
        }
        std::weak_ptr<State> state;
        quint64 id = 0;
    };

    CancelToken()
        : state(std::make_shared<State>())
    {
    }

    bool cancelled() const { return state->cancelled; }

    // Runs every registered wake-up once; later calls do nothing.
    void cancel() const
    {
        if (state->cancelled) return;
        state->cancelled = true;
        const auto wakers = std::exchange(state->wakers, {});
        for (const auto &[id, wake] : wakers)
            wake();
    }

    // Runs `wake` on cancel(), or at once when already cancelled.
    [[nodiscard]] Registration onCancel(std::function<void()> wake) const
    {
        if (state->cancelled) {
            wake();
            return {};
        }
        const quint64 id = state->next++;
        state->wakers.emplace(id, std::move(wake));
        return Registration(state, id);
    }

    bool operator==(const CancelToken &) const = default;

private:
    std::shared_ptr<State> state;
};
