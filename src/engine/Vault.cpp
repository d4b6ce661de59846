#include "engine/Vault.h"
