#include "engine/SmartListDefinition.h"
