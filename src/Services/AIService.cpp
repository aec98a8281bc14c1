#include "Services/AIService.h"
