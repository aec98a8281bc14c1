#pragma once

#include "PowerMode/PowerModeControl.h"
#include "Services/EnhancementControl.h"
#include "Whisper/DictationControl.h"
#include "Whisper/LastTranscriptionActions.h"
