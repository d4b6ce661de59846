#include "engine/SmartListDefinition.h"
#include <gtest/gtest.h>
