#include "records/errors.h"

QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ClientError &e) {
        return e.message;
    } catch (const SystemError &e) {
        if (e.domain.isEmpty()) return QStringLiteral("%1 [%2]").arg(e.description).arg(e.code);
        return QStringLiteral("%1 [%2 %3]").arg(e.description, e.domain).arg(e.code);
    } catch (const TransportError &e) {
        if (e.summary.isEmpty()) return e.description;
        return QStringLiteral("%1 (%2)").arg(e.summary, e.description);
    } catch (const Cancelled &) {
        return {};
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("?");
    }
}

bool isCancelled(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled &) {
        return true;
    } catch (...) {
        return false;
    }
}
