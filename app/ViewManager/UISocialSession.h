// UISocialSession: a session with a social network through which a captured frame could be shared. The
// application never makes one, so frame sharing stays dormant and nothing is sent; the sharing controller
// (Streaming/NUISharingController.h) only asks a session it is given whether it is valid, to authorise the
// user, to log out, and for a request.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/Object.h"

class NUISharingController;

class UISocialSession : public PL::Object {
 public:
  virtual bool isSessionValid() = 0;
  virtual void authorize(const std::vector<std::string>& permissions) = 0;
  virtual void logout() = 0;
  // A request for path with text parameters and, optionally, a picture; the answer comes to the delegate's
  // requestDidLoad (the delegate is not retained).
  virtual void requestWithPath(const std::string& path, const std::map<std::string, std::string>& parameters,
                                    PL::Image* picture, const std::string& method, NUISharingController* delegate) = 0;
};
