#pragma once

#include <QString>
#include <expected>

// GLib names struct members "signals", which Qt defines as a keyword.
#undef signals
#include <libsecret/secret.h>

// The functions of libsecret, and of GIO, GObject and GLib below it, that the
// Secret Service keychain calls. The programs do not link libsecret: mapping
// it and its dependencies would lengthen every start, also for users of the
// file keychain, so the keychain loads it at its first call and takes each
// function by name from it. Each pointer has the type of libsecret's or
// GLib's own declaration.
#define PELNO_SECRET_FUNCTIONS(F)                                                                            \
    F(secret_password_lookup_binary_sync)                                                                    \
    F(secret_password_store_binary_sync)                                                                     \
    F(secret_password_clear_sync)                                                                            \
    F(secret_value_new)                                                                                      \
    F(secret_value_get)                                                                                      \
    F(secret_value_unref)                                                                                    \
    F(secret_service_disconnect)                                                                             \
    F(g_cancellable_new)                                                                                     \
    F(g_cancellable_cancel)                                                                                  \
    F(g_io_error_quark)                                                                                      \
    F(g_object_unref)                                                                                        \
    F(g_error_matches)                                                                                       \
    F(g_error_free)

struct SecretLibrary {
#define PELNO_SECRET_POINTER(name) decltype(&::name) name = nullptr;
    PELNO_SECRET_FUNCTIONS(PELNO_SECRET_POINTER)
#undef PELNO_SECRET_POINTER

    // Loads `file` and looks every function up in it (a function of a library
    // it depends on is found through it too), or says why it could not. The
    // library stays loaded for the rest of the process: GLib's types cannot be
    // unloaded, and GIO's threads run on after the last call.
    static std::expected<SecretLibrary, QString> open(const char *file);
};
