#pragma once

// The interface language and the text lookup live in text/; the application's
// own files keep including this one.
#include "text/formatters.h"
#include "text/localized.h"
