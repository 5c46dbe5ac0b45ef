#include "interaction/Interaction.h"
