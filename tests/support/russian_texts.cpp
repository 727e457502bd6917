#include "text/localized.h"

#include <gtest/gtest.h>

namespace {

// The messages are compared in Russian, their source language, whatever the
// machine's own language is. The system is the one to pretend about: the store
// sets the preferred language from each record it reads.
class RussianTexts final : public testing::Environment {
public:
    void SetUp() override
    {
        overrideSystemLocale(SystemLocale { { QStringLiteral("ru-RU") }, QStringLiteral("ru_RU") });
        setPreferredLanguage(std::nullopt);
    }
    void TearDown() override { overrideSystemLocale(std::nullopt); }
};

[[maybe_unused]] testing::Environment *const russian = testing::AddGlobalTestEnvironment(new RussianTexts);

} // namespace
