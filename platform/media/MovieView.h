// MovieView: the movie player's view. It shows the player's picture now due (BGRA bytes, rows top-down,
// square pixels), placed in the view's bounds by the scaling mode (none: centred at its size; aspect fit;
// aspect fill; fill), over the view's background. The player sets the picture on the main thread; a
// presenter draws PictureRect() of it. Main thread only, like every view.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/View.h"

namespace PL {

class MovieView : public View {
 public:
  std::string ClassName() const override { return "MovieView"; }

  // Takes the picture's bytes (width x height x 4 of them; anything else clears the picture) and its time
  // in the movie (seconds).
  void SetPicture(std::vector<uint8_t> bgra, int width, int height, double time = 0);
  void ClearPicture();
  const std::vector<uint8_t>& PictureBGRA() const { return m_bgra; }
  int PictureWidth() const { return m_width; }
  int PictureHeight() const { return m_height; }
  // Counts the pictures set: a presenter uploads a picture once per new serial.
  uint64_t PictureSerial() const { return m_serial; }
  // The movie's time of the picture shown: the position the view shows.
  double PictureTime() const { return m_time; }
  // The movie's place in the view's own coordinates (empty without a picture).
  Rect PictureRect() const;
  int32_t ScalingMode() const { return m_scaling; }
  void SetScalingMode(int32_t mode) { m_scaling = mode; }

 private:
  std::vector<uint8_t> m_bgra;
  int m_width = 0, m_height = 0;
  uint64_t m_serial = 0;
  double m_time = 0;
  int32_t m_scaling = 1;  // aspect fit
};

}  // namespace PL
