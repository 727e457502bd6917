#pragma once

#include <QString>
#include <functional>

// What the registration says of this machine, read from a root folder (the
// real one, or a test's): the distribution from os-release, the maker and
// model from the DMI tables, else from systemd's hostnamed.
namespace OsRelease {

// "Debian GNU/Linux 12" from <root>/etc/os-release, else <root>/usr/lib/os-release
// (NAME and VERSION_ID, else PRETTY_NAME); empty when neither names one.
QString distribution(const QString &root);

// hostnamed's HardwareVendor, HardwareModel and Chassis; empty where unknown.
struct Hostnamed {
    QString vendor;
    QString model;
    QString chassis;
};
using AskHostnamed = std::function<Hostnamed()>;
// The real one, on the system bus.
Hostnamed askHostnamed();

struct Hardware {
    QString manufacturer;
    QString model;
    bool operator==(const Hardware &) const = default;
};
// <root>/sys/class/dmi/id/sys_vendor and product_name, each falling back to
// hostnamed (the model to its chassis after its model); asked only when needed.
Hardware hardware(const QString &root, const AskHostnamed &ask);

} // namespace OsRelease
