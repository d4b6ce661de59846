#include "engine/DatePhrases.h"
