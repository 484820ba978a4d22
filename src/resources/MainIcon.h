// The program's icon: 32 x 32 pixels in the 16 colours of the standard palette.
#pragma once

#include "platform/Icon.h"

const TIconImage& MainIcon();
