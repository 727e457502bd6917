/*
 * Checks how a caught exception becomes text for the user, and that cancellation is told apart
 * from real failures.
 */
#include "records/errors.h"

#include <gtest/gtest.h>

TEST(ErrorText, EachFailureKindReadsAsTheUserSeesIt)
{
    EXPECT_EQ(errorText(std::make_exception_ptr(ClientError(QStringLiteral("Нет сети")))),
        QStringLiteral("Нет сети"));
    EXPECT_EQ(errorText(std::make_exception_ptr(
                  SystemError(QStringLiteral("RIREvivid"), 1, QStringLiteral("Сбой")))),
        QStringLiteral("Сбой [RIREvivid 1]"));
    // With an empty domain only the number is left in the brackets, without a leading space.
    EXPECT_EQ(
        errorText(std::make_exception_ptr(SystemError(QString(), -25300, QStringLiteral("Нет записи")))),
        QStringLiteral("Нет записи [-25300]"));
    // The transport code 3 does not appear in the text.
    EXPECT_EQ(errorText(std::make_exception_ptr(TransportError(3, QStringLiteral("Host not found")))),
        QStringLiteral("Host not found"));
    EXPECT_TRUE(errorText(std::make_exception_ptr(Cancelled())).isEmpty());
    EXPECT_TRUE(isCancelled(std::make_exception_ptr(Cancelled())));
    // A failure with an empty message is still no cancellation.
    EXPECT_FALSE(isCancelled(std::make_exception_ptr(ClientError(QString()))));
}
