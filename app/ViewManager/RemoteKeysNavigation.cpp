// What the remote-keys controller asks of the view manager that the header does not answer inline: the
// keypad's channel number, which goes to the analytics recorder.
#include "ViewManager/NUIViewManager.h"

void NUIViewManager::setChannelNumber(const std::string& number) { mAnalytics->setChannelNumber(number); }
