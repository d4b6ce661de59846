#include "engine/Vault.h"
#include <gtest/gtest.h>
