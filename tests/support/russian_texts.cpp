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
        InterfaceLanguage::application().setSystem(
            SystemLocale { { QStringLiteral("ru-RU") }, QStringLiteral("ru_RU") });
        InterfaceLanguage::application().setChoice(std::nullopt);
    }
    void TearDown() override { InterfaceLanguage::application().setSystem(std::nullopt); }
};

[[maybe_unused]] testing::Environment *const russian = testing::AddGlobalTestEnvironment(new RussianTexts);

} // namespace
