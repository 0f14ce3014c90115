// The Vi Vavid screens the view manager works with: the album list, the album contents grid, the photo and
// video viewer, the device chooser and the explanation screen, over their shared base.
#pragma once

#include "ViVavid/ViVavidScreen.h"  // IWYU pragma: export
#include "ViVavid/AlbumContentsViewController.h"  // IWYU pragma: export
#include "ViVavid/AssetsDataIsInaccessibleViewController.h"  // IWYU pragma: export
#include "ViVavid/DirectoryViewContoller.h"  // IWYU pragma: export
#include "ViVavid/PhotoDisplayViewController.h"  // IWYU pragma: export
#include "ViVavid/ViVavidRootViewController.h"  // IWYU pragma: export
