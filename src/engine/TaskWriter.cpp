#include "engine/TaskWriter.h"
