// One favourite channel as the favourites strip and the carousels show it: the logo picture's name, the
// caption, and the station number the view manager tunes to. Each text may be absent (a channel without
// that property); all three start as empty texts. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Object.h"

class NUIFavoriteData : public PL::Object {
 public:
  NUIFavoriteData() = default;

  // The network-affiliate id followed by ".png".
  const std::optional<std::string>& mImageSpecifier() const { return m_image; }
  void setMImageSpecifier(std::optional<std::string> s) { m_image = std::move(s); }
  // The call sign, with the station number when there is one.
  const std::optional<std::string>& mDisplayString() const { return m_display; }
  void setMDisplayString(std::optional<std::string> s) { m_display = std::move(s); }
  const std::optional<std::string>& mStationNumber() const { return m_number; }
  void setMStationNumber(std::optional<std::string> s) { m_number = std::move(s); }

 private:
  std::optional<std::string> m_image = std::string();
  std::optional<std::string> m_display = std::string();
  std::optional<std::string> m_number = std::string();
};
