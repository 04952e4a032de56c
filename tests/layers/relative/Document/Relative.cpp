#include "../Effects/EffectController.h"
