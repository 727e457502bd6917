#include "platform/linux/secret_library.h"

#include <dlfcn.h>

namespace {

QString loadFailure()
{
    const char *why = dlerror();
    return QStringLiteral("The Secret Service library cannot be loaded: ")
        + QString::fromLocal8Bit(why ? why : "unknown failure");
}

template<typename Function> bool find(void *handle, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

} // namespace

std::expected<SecretLibrary, QString> SecretLibrary::open(const char *file)
{
    void *handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::unexpected(loadFailure());
    SecretLibrary library;
#define PELNO_SECRET_FIND(name)                                                                              \
    if (!find(handle, #name, library.name)) return std::unexpected(loadFailure());
    PELNO_SECRET_FUNCTIONS(PELNO_SECRET_FIND)
#undef PELNO_SECRET_FIND
    return library;
}
