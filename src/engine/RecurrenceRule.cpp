#include "engine/RecurrenceRule.h"
