/*
 * Sorts QML arguments into whole numbers and texts for formatText(), which fills them in for the
 * interface locale.
 */
#include "ui/text_format.h"

#include "text/localized.h"

#include <cmath>
#include <vector>

QString TextFormat::format(const QString &text, const QVariantList &args) const
{
    std::vector<LocalizedArg> list;
    list.reserve(args.size());
    for (const QVariant &arg : args) {
        // JavaScript numbers arrive as doubles: a whole one fills "%lld".
        const int type = arg.typeId();
        const bool isNumber
            = type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong;
        // 3.0 goes on as the integer 3, 2.5 as text; NaN fails the equality and infinity the upper
        // bound.
        const double number = arg.toDouble();
        if (isNumber && std::trunc(number) == number && std::abs(number) < 1e15)
            list.emplace_back(qint64(number));
        else
            list.emplace_back(arg.toString());
    }
    return formatText(text, list, interfaceLocale());
}
