#include "engine/TaskParser.h"
