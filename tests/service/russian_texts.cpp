#include "app/language.h"

#include <gtest/gtest.h>

namespace {

// The messages are compared in Russian, their source language, whatever the
// machine's own language is.
class RussianTexts final : public testing::Environment {
public:
    void SetUp() override { setPreferredLanguage(QStringLiteral("ru")); }
    void TearDown() override { setPreferredLanguage(std::nullopt); }
};

[[maybe_unused]] testing::Environment *const russian = testing::AddGlobalTestEnvironment(new RussianTexts);

} // namespace
