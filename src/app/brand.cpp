#include "app/brand.h"

#include "platform/system_info.h"

QString appDisplayName()
{
    return SystemInfo::current().displayName();
}
