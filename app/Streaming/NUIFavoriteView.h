// NUIFavoriteView: the favourites strip over the video. This declares what the view manager's switching
// uses of it (its carousel comes with the streaming overlays). Main thread only.
#pragma once

#include "platform/ui/View.h"

class NUIFavoriteView : public PL::View {
 public:
  using PL::View::View;
  std::string ClassName() const override { return "NUIFavoriteView"; }

  void hideEditButton(bool hide) { m_editButtonHidden = hide; }
  bool isEditButtonHidden() const { return m_editButtonHidden; }

 private:
  bool m_editButtonHidden = false;
};
