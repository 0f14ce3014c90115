// The functions every screen shares, in one include: texts, layout, time, drawing, view helpers and the
// device's address.
#pragma once

#include "Common/UIDrawing.h"
#include "Common/UILayout.h"
#include "Common/UINetwork.h"
#include "Common/UIText.h"
#include "Common/UITime.h"
#include "Common/UIViewHelpers.h"
