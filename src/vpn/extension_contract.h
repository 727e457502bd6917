#pragma once

// Both ends use the contract; it lives with the tunnel service protocol.
#include "protocol/extension_contract.h"
