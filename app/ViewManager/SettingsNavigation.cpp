// What the settings controller asks of the view manager that the header does not answer inline: the
// terms-of-use screen's field, whose screen class the header only names.
#include "Settings/NUIEulaView.h"
#include "ViewManager/NUIViewManager.h"

NUIViewFieldAddress NUIViewManager::eulaViewField() { return &mEulaView; }
