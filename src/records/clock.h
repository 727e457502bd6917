#pragma once

#include <QDateTime>

// The source of "now"; tests substitute their own.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const { return QDateTime::currentDateTimeUtc(); }

    static const Clock &system();
};
