#include "engine/WikiLinks.h"
