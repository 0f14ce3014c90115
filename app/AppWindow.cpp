#include "AppWindow.h"

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "Archive/NUIDataArchiver.h"
#include "Archive/SettingsRecords.h"
#include "Player/PlayerDiagnostics.h"
#include "Remote/NUIChannelEntryView.h"
#include "Remote/NUIRemoteKeys.h"
#include "Streaming/NUIOpenglView.h"
#include "Streaming/NUIStreamingController.h"
#include "ViewManager/NUITPMState.h"
#include "ViewManager/NUIViewManager.h"
#include "ViewManager/ViewCommands.h"
#include "platform/media/MovieView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/VolumeView.h"
#include "platform/ui/WebView.h"

namespace {

// Text of an environment variable, or empty.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void Send(NUIViewManager& vm, int32_t command, NUICommandData data = nullptr) { vm.handleCommand(command, data); }

}  // namespace

// The user's road, by window input alone. The account's name and password and the device's password come
// from scripts/run (the household's values) in the environment.
const std::vector<DemoStep>& DemoSteps() {
  using K = DemoInput::Kind;
  const DemoInput erase{.kind = K::Key, .keycode = SDLK_BACKSPACE, .repeat = 64};
  // A click on the picture (it shows the streaming bar, or hides it); the streaming bar brought back by one,
  // the options bar from it, and the screens a bar's button opens (when the bar hid itself before the click
  // on that button, the click fell on the bare picture).
  const DemoInput picture{.kind = K::ClickAt, .fx = 0.5, .fy = 0.4};
  const std::vector<DemoInput> bar{picture};
  const std::vector<DemoInput> optionsBar{picture, {.key = "OptionsText"}};
  const std::vector<DemoInput> favourites{picture, {.tag = EStreamingBarFavoritesCmd}};
  const std::vector<DemoInput> remote{picture, {.key = "RemoteText"}};
  const std::vector<DemoInput> quality{picture, {.key = "VideoQualityText"}};
  const std::vector<DemoInput> inputs{picture, {.key = "OptionsText"}, {.tag = EOptionsBarWhatsConnectedCmd}};
  // A watched picture plays on: half a second of the stream's thirty frames a second presented after it came.
  constexpr int watched = 15;
  static const std::vector<DemoStep> steps = {
      {.screen = "terms", .reached = {EMainStateNone}, .shows = "EulaViewAcceptText", .optional = true,
       .input = {{.key = "EulaViewAcceptText"}}},
      // A wrong password first: the service's answer is an alert.
      {.screen = "login", .reached = {EMainStateLoginScreen}, .shows = "LoginText", .timeoutSeconds = 120,
       .input = {{.key = "UserNameTextFieldPlaceHolder"},
                 erase,
                 {.kind = K::Type, .env = "TAVRA_DEMO_USER"},
                 {.key = "PasswordTextFieldPlaceHolder"},
                 erase,
                 {.kind = K::Type, .text = "-wrong", .env = "TAVRA_DEMO_PASSWORD"},
                 {.key = "LoginText"}}},
      {.screen = "login-wrong-password", .reached = {EMainStateLoginScreen}, .alert = "TACLoginInvalidUserNameMsg",
       .input = {{.key = "OKText"}}},
      {.screen = "login-again", .reached = {EMainStateLoginScreen}, .shows = "LoginText",
       .input = {{.kind = K::ClickField}, erase, {.kind = K::Type, .env = "TAVRA_DEMO_PASSWORD"}, {.key = "LoginText"}}},
      // After the login the application may open on the home screen: the directory is one click away.
      {.screen = "home", .reached = {EMainStateHome, EMainStateLoggingIn}, .showsTag = ENonStreamingViewDirectoryCmd,
       .timeoutSeconds = 120, .optional = true, .input = {{.tag = ENonStreamingViewDirectoryCmd}}},
      {.screen = "directory", .reached = {EMainStateDirectory}, .showsText = "Living room", .timeoutSeconds = 120,
       .choosesDevice = true, .input = {{.text = "Living room"}}},
      // The device's password, when the application asks for it (a dialog over the connecting screen): a wrong
      // one first, entered by the Return key; the device refuses it and the dialog comes back saying so; the
      // right one, entered by the dialog's button.
      {.screen = "device-password", .reached = {EMainStateDevicePassword}, .shows = "AskPasswordViewEnterText",
       .alert = "AskPasswordViewNoPasswordMsg",
       .timeoutSeconds = 60, .optional = true, .dialog = true,
       .input = {{.kind = K::ClickField}, erase, {.kind = K::Type, .text = "-wrong", .env = "TAVRA_PASSWORD"},
                 {.kind = K::Key, .keycode = SDLK_RETURN}}},
      {.screen = "device-password-wrong", .reached = {EMainStateConnecting, EMainStateDevicePassword},
       .shows = "AskPasswordViewYesBtnText", .alert = "AskPasswordViewWrongPasswordMsg", .timeoutSeconds = 60,
       .optional = true, .dialog = true,
       .input = {{.kind = K::ClickField}, erase, {.kind = K::Type, .env = "TAVRA_PASSWORD"}, {.key = "AskPasswordViewYesBtnText"}}},
      // Watching; a click on the picture shows the streaming bar.
      {.screen = "streaming", .reached = {EMainStateStreaming}, .timeoutSeconds = 60, .needsPicture = true,
       .pictures = watched, .input = {picture}},
      // The bar's volume slider dragged from its middle (the volume at its start) well to the right.
      {.screen = "streaming-bar", .reached = {EMainStateStreaming}, .shows = "OptionsText", .showsClass = "Slider",
       .timeoutSeconds = 30, .input = {{.kind = K::Drag, .text = "Slider", .dx = 60}},
       .again = bar},
      {.screen = "volume-set", .reached = {EMainStateStreaming}, .shows = "OptionsText", .timeoutSeconds = 30,
       .volumeAtLeast = 0.75, .input = {{.kind = K::Key, .keycode = SDLK_4}},
       .again = bar},
      // Channel 4 typed on the keyboard's digits: the remote bar's keypad opens with the digit in its number;
      // Enter is its Go.
      {.screen = "channel-typed", .reached = {EMainStateStreaming}, .shows = "ChannelEntryEnterBtnText",
       .showsClass = "NUIChannelEntryView", .timeoutSeconds = 30, .input = {{.kind = K::Key, .keycode = SDLK_RETURN}}},
      {.screen = "channel-changed", .reached = {EMainStateStreaming}, .timeoutSeconds = 60, .needsPicture = true,
       .pictures = watched, .input = {picture}},
      // The favourites strip from the streaming bar. The household's favourites have no logo pictures: each
      // shows the first five characters of its caption on the blank background. The second (channel 7) is
      // chosen: its number shows for three seconds from the device's report of the change, while the player,
      // which flushed its pictures at the change, buffers again. The new channel's first picture can come after
      // the number has gone on a loaded machine, so it is waited for in a step of its own.
      {.screen = "favourites-bar", .reached = {EMainStateStreaming}, .showsTag = EStreamingBarFavoritesCmd,
       .timeoutSeconds = 30, .input = {{.tag = EStreamingBarFavoritesCmd}},
       .again = bar},
      {.screen = "favourites", .reached = {EMainStateStreaming}, .showsText = "KSEV(7)", .showsClass = "NUIFavoriteView",
       .showsTag = EFavoriteViewBackCmd, .timeoutSeconds = 30, .input = {{.text = "KSEV("}},
       .again = favourites},
      {.screen = "favourite-chosen", .reached = {EMainStateStreaming}, .showsText = "7", .showsTag = EFavoriteViewBackCmd,
       .timeoutSeconds = 60},
      {.screen = "favourite-picture", .reached = {EMainStateStreaming}, .showsClass = "NUIFavoriteView",
       .showsTag = EFavoriteViewBackCmd, .timeoutSeconds = 60, .needsPicture = true, .pictures = watched,
       .input = {{.tag = EFavoriteViewBackCmd}}},
      // Closed by its back button, the strip gives way to the streaming bar.
      {.screen = "favourites-closed", .reached = {EMainStateStreaming}, .shows = "OptionsText", .timeoutSeconds = 30,
       .again = bar},
      // The remote (the tuner's: keypad and full remote tabs) opens on the full remote; closed.
      {.screen = "remote-bar", .reached = {EMainStateStreaming}, .shows = "RemoteText", .timeoutSeconds = 30,
       .input = {{.key = "RemoteText"}},
       .again = bar},
      // Its channel-up key (clicked at its point of the window: its caption lies under it) changes the channel
      // with the remote still up: the channel's box and the buffering level come under the remote bar.
      {.screen = "full-remote", .reached = {EMainStateStreaming}, .shows = "RemoteBarAllTabTitle", .showsClass = "NUIRCContainerView",
       .timeoutSeconds = 30, .input = {{.kind = K::ClickAt, .fx = 0.375, .fy = 0.37}},
       .again = remote},
      {.screen = "full-remote-channel-up", .reached = {EMainStateStreaming}, .shows = "RemoteBarAllTabTitle",
       .showsClass = "NUIRCContainerView", .timeoutSeconds = 30, .input = {{.key = "CloseText"}}},
      {.screen = "remote-closed", .reached = {EMainStateStreaming}, .input = {picture}},
      // The video quality from the streaming bar: the simulator streams no HTTP live streaming, so standard
      // quality is the one choice (already chosen); the choice is left by its back button, over a going picture.
      {.screen = "quality-bar", .reached = {EMainStateStreaming}, .shows = "VideoQualityText", .timeoutSeconds = 30,
       .input = {{.key = "VideoQualityText"}},
       .again = bar},
      {.screen = "video-quality", .reached = {EMainStateStreaming}, .shows = "SettingsViewVideoQualitySQText",
       .showsClass = "NUIChangeVideoQualityView", .timeoutSeconds = 30,
       .input = {{.key = "WhatsConnectedBack"}},
       .again = quality},
      {.screen = "quality-closed", .reached = {EMainStateStreaming}, .timeoutSeconds = 60, .needsPicture = true,
       .pictures = watched, .input = {picture}},
      {.screen = "options", .reached = {EMainStateStreaming}, .shows = "OptionsText", .timeoutSeconds = 30,
       .input = {{.key = "OptionsText"}},
       .again = bar},
      // The device's inputs from the options bar, left by their back button: the options bar again.
      {.screen = "options-bar", .reached = {EMainStateStreaming}, .shows = "DisconnectText", .timeoutSeconds = 30,
       .textsComing = true,
       .input = {{.tag = EOptionsBarWhatsConnectedCmd}},
       .again = optionsBar},
      {.screen = "inputs", .reached = {EMainStateStreaming}, .shows = "WhatsConnectedBack", .showsClass = "NUIWhatsConnectedView",
       .timeoutSeconds = 30, .input = {{.key = "WhatsConnectedBack"}},
       .again = inputs},
      // The inputs again: the set-top box (the simulator's second input, its keys sent by infrared) is
      // chosen. The streaming bar comes back with the keys of the box's key map, downloaded from the
      // remote-definition service for it (its guide and DVR keys in the bar's two slots); its remote bar
      // offers the D-pad, whose arrow and select keys are clicked, and the down arrow is the keyboard's
      // (scripts/run checks that the simulator received their codes). The remote bar closed, the tuner (the
      // first input) is chosen again for the guide's line-up: the bar shows the tuner's keypad key again.
      {.screen = "inputs-closed", .reached = {EMainStateStreaming}, .shows = "DisconnectText", .timeoutSeconds = 30,
       .textsComing = true, .input = {{.tag = EOptionsBarWhatsConnectedCmd}},
       .again = optionsBar},
      // An input's caption is its name and its (empty) second text joined by a blank.
      {.screen = "inputs-set-top-box", .reached = {EMainStateStreaming}, .shows = "WhatsConnectedBack",
       .showsText = "Component : Acme CABLEBOX ", .showsClass = "NUIWhatsConnectedView", .timeoutSeconds = 30,
       .input = {{.text = "Component : Acme CABLEBOX "}},
       .again = inputs},
      {.screen = "set-top-box", .reached = {EMainStateStreaming}, .shows = "DVRRemoteText", .timeoutSeconds = 60,
       .needsPicture = true, .input = {{.key = "RemoteText"}},
       .again = bar},
      {.screen = "set-top-box-remote", .reached = {EMainStateStreaming}, .shows = "RemoteBarDPadTabTitle",
       .timeoutSeconds = 30, .input = {{.key = "RemoteBarDPadTabTitle"}},
       .again = remote},
      {.screen = "dpad", .reached = {EMainStateStreaming}, .shows = "RemoteBarDPadTabTitle", .showsClass = "NUIOSDView",
       .showsTag = EOSDViewSelectCmd, .timeoutSeconds = 30,
       .input = {{.tag = EOSDViewCursorUpCmd},
                 {.tag = EOSDViewCursorRightCmd},
                 {.tag = EOSDViewSelectCmd},
                 {.kind = K::Key, .keycode = SDLK_DOWN}}},
      {.screen = "dpad-pressed", .reached = {EMainStateStreaming}, .showsClass = "NUIOSDView", .showsTag = EOSDViewSelectCmd,
       .timeoutSeconds = 30, .input = {{.key = "CloseText"}}},
      {.screen = "dpad-closed", .reached = {EMainStateStreaming}, .input = {picture}},
      {.screen = "set-top-box-options", .reached = {EMainStateStreaming}, .shows = "OptionsText", .timeoutSeconds = 30,
       .input = {{.key = "OptionsText"}},
       .again = bar},
      {.screen = "set-top-box-options-bar", .reached = {EMainStateStreaming}, .shows = "DisconnectText", .timeoutSeconds = 30,
       .textsComing = true, .input = {{.tag = EOptionsBarWhatsConnectedCmd}},
       .again = optionsBar},
      // The first row (the analog tuner) is clicked at its point of the window: the digital tuner's row has
      // the same caption.
      {.screen = "inputs-tuner", .reached = {EMainStateStreaming}, .shows = "WhatsConnectedBack", .showsClass = "NUIWhatsConnectedView",
       .timeoutSeconds = 30, .input = {{.kind = K::ClickAt, .fx = 0.59, .fy = 0.21}},
       .again = inputs},
      {.screen = "tuner-again", .reached = {EMainStateStreaming}, .shows = "TunerRemoteKeypadText", .timeoutSeconds = 60,
       .needsPicture = true, .input = {{.key = "OptionsText"}},
       .again = bar},
      // The tips from the options bar, closed by their close button (clicked at its point of the window, the
      // panel's top right corner): the options bar again, and disconnect.
      {.screen = "tuner-options-bar", .reached = {EMainStateStreaming}, .shows = "DisconnectText", .timeoutSeconds = 30,
       .textsComing = true, .input = {{.tag = EOptionsBarGestureHelpCmd}},
       .again = optionsBar},
      {.screen = "tips", .reached = {EMainStateStreaming}, .shows = "TipsViewVideoQuality", .showsClass = "NUIGestureView",
       .timeoutSeconds = 30, .input = {{.kind = K::ClickAt, .fx = 0.76, .fy = 0.28}}},
      {.screen = "tips-closed", .reached = {EMainStateStreaming}, .shows = "DisconnectText", .timeoutSeconds = 30,
       .textsComing = true, .input = {{.tag = EOptionsBarDisconnectCmd}},
       .again = optionsBar},
      // The guide from the home screen, offered for the device just watched: the first launch's tip, the
      // programmes of the line-up's channels (the household's guide), the date-time picker: a click focuses
      // its hour wheel, two down keys turn it, a notch of the mouse wheel over the day wheel turns to the
      // next day; a reminder set by a double click on a programme of that later time (not yet started);
      // the guide closed.
      {.screen = "home-guide", .reached = {EMainStateHome}, .shows = "GuideText", .timeoutSeconds = 30,
       .input = {{.key = "GuideText"}}},
      {.screen = "guide-tip", .reached = {EMainStateGuide}, .loading = "EPGMainViewChannelLoadingData",
       .alert = "FirstTimeEPGLaunchTipMesssage", .timeoutSeconds = 10,
       .optional = true, .dialog = true, .input = {{.key = "OKText"}}},
      {.screen = "guide", .reached = {EMainStateGuide}, .shows = "EPGMainViewCloseBtnText", .showsClass = "NUIEPGMainViewCell",
       .loading = "EPGMainViewChannelLoadingData", .timeoutSeconds = 60, .input = {{.kind = K::ClickClass, .text = "NUITouchLabel"}}},
      {.screen = "guide-date-time", .reached = {EMainStateGuide}, .shows = "EPGDateTimeViewDoneBtnText",
       .showsClass = "DatePicker", .timeoutSeconds = 30,
       .input = {{.kind = K::ClickClass, .text = "DatePicker"},
                 {.kind = K::Key, .keycode = SDLK_DOWN, .repeat = 2},
                 {.kind = K::Wheel, .fx = 0.3, .fy = 0.55}}},
      {.screen = "guide-date-time-picked", .reached = {EMainStateGuide}, .shows = "EPGDateTimeViewDoneBtnText",
       .showsClass = "DatePicker", .input = {{.key = "EPGDateTimeViewDoneBtnText"}}},
      {.screen = "guide-later", .reached = {EMainStateGuide}, .shows = "EPGMainViewCloseBtnText",
       .showsClass = "NUIEPGMainViewCell", .loading = "EPGMainViewChannelLoadingData", .timeoutSeconds = 60,
       .input = {{.kind = K::ClickClass, .text = "NUIEPGMainViewCell"}, {.kind = K::ClickClass, .text = "NUIEPGMainViewCell"}}},
      {.screen = "guide-reminder", .reached = {EMainStateGuide}, .alert = "EPGReminderAlertButtonSetReminder",
       .timeoutSeconds = 10, .dialog = true, .input = {{.key = "EPGReminderAlertButtonSetReminder"}}},
      {.screen = "guide-reminder-set", .reached = {EMainStateGuide}, .alert = "EPGReminderAlertTitleReminderSet",
       .timeoutSeconds = 10, .dialog = true, .input = {{.key = "EPGReminderAlertTextOK"}}},
      // The favourites edited from the guide: the list editor's first row (KTWO) dragged by its handle below
      // the second, the last row (KTWO now) deleted by its delete control and the confirmation, and Done
      // sends the list (KSEV alone) to the account; the guide comes back with it.
      {.screen = "guide-edit", .reached = {EMainStateGuide}, .shows = "EPGMainViewEditBtnText",
       .showsClass = "NUIEPGMainViewCell", .input = {{.key = "EPGMainViewEditBtnText"}}},
      {.screen = "favourites-edit", .reached = {EMainStateGuide}, .shows = "EPGEditFavDelDoneText",
       .showsClass = "TableViewCellReorderControl", .timeoutSeconds = 30,
       .input = {{.kind = K::Drag, .text = "TableViewCellReorderControl", .dy = 55}}},
      {.screen = "favourites-moved", .reached = {EMainStateGuide}, .shows = "EPGEditFavDelDoneText",
       .showsClass = "TableViewCellEditControl", .input = {{.kind = K::ClickClass, .text = "TableViewCellEditControl"}}},
      {.screen = "favourites-delete", .reached = {EMainStateGuide}, .shows = "EPGEditFavDelDoneText", .showsText = "Delete",
       .input = {{.text = "Delete"}}},
      {.screen = "favourites-deleted", .reached = {EMainStateGuide}, .shows = "EPGEditFavDelDoneText",
       .input = {{.key = "EPGEditFavDelDoneText"}}},
      {.screen = "guide-closing", .reached = {EMainStateGuide}, .shows = "EPGMainViewCloseBtnText",
       .showsClass = "NUIEPGMainViewCell", .loading = "EPGMainViewChannelLoadingData", .timeoutSeconds = 60,
       .input = {{.key = "EPGMainViewCloseBtnText"}}},
      {.screen = "stopped", .reached = {EMainStateHome}, .showsTag = ENonStreamingViewSettingsCmd,
       .input = {{.key = "ViVavidText"}}},
      // Photos and videos: the album list of the photo library, an album's grid of thumbnails, a picture full
      // size in the viewer, played to the media-capable device ("Media player", the one on the household's
      // network, chosen at once); back in the grid, the videos, one played to the device; back to home. The
      // first thumbnail of a grid is clicked at its point of the window (the tiles show no text), and so is
      // the viewer's play-to button, in the middle of its bottom bar (the caption under it takes no touches).
      {.screen = "photo-albums", .reached = {EMainStateViVavid}, .shows = "ViVavidViewAlbumsViewTitleText",
       .showsText = "Camera Roll (4)", .timeoutSeconds = 30, .input = {{.text = "Camera Roll (4)"}}},
      {.screen = "photo-grid", .reached = {EMainStateViVavid}, .shows = "ViVavidViewPlayToButtonText",
       .showsClass = "ThumbnailImageView", .timeoutSeconds = 30, .thumbnails = 3,
       .input = {{.kind = K::ClickAt, .fx = 0.08, .fy = 0.3}}},
      // A viewer's play-to is clicked as soon as the viewer shows, as a quick user does.
      {.screen = "photo-viewer", .reached = {EMainStateViVavid}, .shows = "ViVavidViewPlayToButtonText",
       .showsText = "1 of 3", .timeoutSeconds = 30,
       .input = {{.kind = K::ClickAt, .fx = 0.5, .fy = 0.87}}},
      {.screen = "photo-play-to", .reached = {EMainStateViVavid}, .shows = "ViVavidViewSkipForwardButtonText",
       .loading = "ViVavidViewInitializingSessionText", .timeoutSeconds = 30, .input = {{.key = "FavoriteViewBackButton"}}},
      // Left, the play-to ends its session (stop, clear, close): the videos' play-to waits for that end.
      {.screen = "photo-grid-again", .reached = {EMainStateViVavid}, .shows = "ViVavidViewVideosSegmentText",
       .showsClass = "ThumbnailImageView", .timeoutSeconds = 30, .playToClosed = true,
       .input = {{.key = "ViVavidViewVideosSegmentText"}}},
      {.screen = "video-grid", .reached = {EMainStateViVavid}, .shows = "ViVavidViewVideosSegmentText", .showsClass = "ThumbnailImageView",
       .timeoutSeconds = 30, .thumbnails = 1, .input = {{.kind = K::ClickAt, .fx = 0.08, .fy = 0.3}}},
      // The video plays in the viewer by a click on its big play button, in the middle of the page: its
      // pictures come and its time goes on, and a second later it still plays; then the play-to button (the
      // local player stops).
      {.screen = "video-viewer", .reached = {EMainStateViVavid}, .shows = "ViVavidViewPlayToButtonText",
       .showsText = "1 of 1", .timeoutSeconds = 30,
       .input = {{.kind = K::ClickAt, .fx = 0.5, .fy = 0.5}}},
      {.screen = "video-playing", .reached = {EMainStateViVavid}, .shows = "ViVavidViewPlayToButtonText",
       .showsClass = "MovieView", .timeoutSeconds = 30, .pictures = 10, .movieSeconds = 0.5},
      {.screen = "video-playing-on", .reached = {EMainStateViVavid}, .shows = "ViVavidViewPlayToButtonText",
       .showsClass = "MovieView", .timeoutSeconds = 30, .pictures = 10, .movieSeconds = 1,
       .input = {{.kind = K::ClickAt, .fx = 0.5, .fy = 0.87}}},
      {.screen = "video-play-to", .reached = {EMainStateViVavid}, .shows = "ViVavidViewSkipForwardButtonText",
       .loading = "ViVavidViewInitializingSessionText", .timeoutSeconds = 30, .input = {{.key = "FavoriteViewBackButton"}}},
      {.screen = "video-grid-again", .reached = {EMainStateViVavid}, .shows = "ViVavidViewVideosSegmentText",
       .showsClass = "ThumbnailImageView", .timeoutSeconds = 30, .input = {{.key = "ViVavidViewAlbumsViewTitleText"}}},
      {.screen = "photo-albums-again", .reached = {EMainStateViVavid}, .shows = "ViVavidViewAlbumsViewTitleText",
       .showsText = "Camera Roll (4)", .timeoutSeconds = 30, .input = {{.key = "FavoriteViewBackButton"}}},
      {.screen = "photos-closed", .reached = {EMainStateHome}, .showsTag = ENonStreamingViewSettingsCmd,
       .timeoutSeconds = 30, .input = {{.tag = ENonStreamingViewSettingsCmd}}},
      // The home channel from the settings: its keypad takes a number typed on the keyboard; left by its
      // return button.
      {.screen = "settings", .reached = {EMainStateSettings}, .shows = "SettingsLogout",
       .input = {{.key = "SettingsHomeChannelText"}}},
      {.screen = "home-channel", .reached = {EMainStateHomeChannel}, .shows = "HomeChannelEntryReturnButtonText",
       .showsClass = "NUIChannelEntryView", .input = {{.kind = K::Key, .keycode = SDLK_7}}},
      {.screen = "home-channel-typed", .reached = {EMainStateHomeChannel}, .shows = "HomeChannelEntryReturnButtonText",
       .showsText = "7", .showsClass = "NUIChannelEntryView", .input = {{.key = "HomeChannelEntryReturnButtonText"}}},
      // Settings scrolled to the last row (help) by the wheel; the privacy page, left by its button.
      {.screen = "settings-home-channel-left", .reached = {EMainStateSettings}, .shows = "SettingsLogout",
       .input = {{.kind = K::Wheel, .repeat = 12, .fx = 0.5, .fy = 0.6}}},
      {.screen = "settings-end", .reached = {EMainStateSettings}, .shows = "NonStreamingHelpText",
       .input = {{.key = "SettingsPrivacyPolicyText"}}},
      {.screen = "privacy", .reached = {EMainStatePrivacyPolicy}, .shows = "PrivacyViewReturnButtonText",
       .input = {{.key = "PrivacyViewReturnButtonText"}}},
      // The settings come back at their first row: scrolled again, the help row opens the help page (the
      // household's), closed by its button.
      {.screen = "settings-again", .reached = {EMainStateSettings}, .shows = "SettingsLogout",
       .input = {{.kind = K::Wheel, .repeat = 12, .fx = 0.5, .fy = 0.6}}},
      {.screen = "settings-help-row", .reached = {EMainStateSettings}, .shows = "NonStreamingHelpText",
       .input = {{.key = "NonStreamingHelpText"}}},
      {.screen = "help", .reached = {EMainStateHelp}, .shows = "HelpViewCloseBtnTitle", .showsPage = "<h1>Help</h1>",
       .timeoutSeconds = 30, .input = {{.key = "HelpViewCloseBtnTitle"}}},
      // The settings come back at their first row.
      {.screen = "settings-log-out", .reached = {EMainStateSettings}, .shows = "SettingsLogout", .input = {{.key = "SettingsLogout"}}},
      // Quit and relaunch: the window's close ends the application; scripts/run starts it again.
      {.screen = "logged-out", .reached = {EMainStateLoginScreen}, .shows = "LoginText", .input = {{.kind = K::Close}}},
  };
  return steps;
}

// The launch after the window's close, on the same data folder. The terms stay accepted and the stored
// account name and password sign in by themselves (log out keeps them), and home shows (no device is
// connected at start) with its photos button (the media-capable device found again); the photos open on
// their album list (the first launch recorded the photo library's use) and close; the settings name the
// account. The terms or the login form showing fail the step. Home counts once the stored sign-in has
// succeeded (its login and the account's device list): until then the sign-in may still fail and give way
// to the login form, which the step watches for meanwhile.
const std::vector<DemoStep>& DemoRelaunchSteps() {
  const std::vector<std::string> signedOut = {"EulaViewAcceptText", "LoginText"};
  static const std::vector<DemoStep> steps = {
      {.screen = "relaunch-home", .reached = {EMainStateHome}, .shows = "ViVavidText", .showsTag = ENonStreamingViewSettingsCmd,
       .timeoutSeconds = 120, .signedIn = true, .never = signedOut, .input = {{.key = "ViVavidText"}}},
      {.screen = "relaunch-photo-albums", .reached = {EMainStateViVavid}, .shows = "ViVavidViewAlbumsViewTitleText",
       .showsText = "Camera Roll (4)", .timeoutSeconds = 30, .input = {{.key = "FavoriteViewBackButton"}}},
      {.screen = "relaunch-photos-closed", .reached = {EMainStateHome}, .showsTag = ENonStreamingViewSettingsCmd,
       .timeoutSeconds = 30, .input = {{.tag = ENonStreamingViewSettingsCmd}}},
      {.screen = "relaunch-settings", .reached = {EMainStateSettings}, .shows = "SettingsLogout", .showsEnv = "TAVRA_DEMO_USER",
       .textsComing = true},
  };
  return steps;
}

std::unique_ptr<AppWindow> AppWindow::Open(NUIAppDelegate& delegate, int width, int height, bool demo, const std::string& demoDir,
                                           std::string* error) {
  std::unique_ptr<AppWindow> w(new AppWindow(delegate));
  PL::Sdl::PresenterOptions o;
  o.width = width;
  o.height = height;
  o.title = "Tavra";
  o.software = demo;  // the same pictures on every machine
  w->m_presenter = PL::Sdl::Presenter::Create(o, error);
  if (!w->m_presenter) return nullptr;
  std::string soundError;
  w->m_sound = PL::Sdl::Sound::Open(&soundError);
  if (!w->m_sound) std::fprintf(stderr, "tavra-app: %s; playing without sound\n", soundError.c_str());
  w->m_presenter->SetVideoLayerResolver([](PL::View& v) -> PL::EAGLLayer* {
    auto* gl = dynamic_cast<NUIOpenglView*>(&v);
    return gl ? gl->mEAGLLayer.Get() : nullptr;
  });
  w->m_demo = demo;
  w->m_demoDir = demoDir;
  if (const std::string quit = Env("TAVRA_DEMO_QUIT_CONNECTING"); demo && !quit.empty()) {
    char* end = nullptr;
    const double seconds = std::strtod(quit.c_str(), &end);
    if (end && *end == '\0' && seconds >= 0 && seconds < 3600) w->m_quitConnecting = seconds;
  }
  if (demo && ::mkdir(demoDir.c_str(), 0755) != 0 && errno != EEXIST) {
    if (error) *error = "cannot make the screenshot folder " + demoDir;
    return nullptr;
  }
  const bool relaunch = Env("TAVRA_DEMO_RELAUNCH") == "1";
  w->m_steps = relaunch ? &DemoRelaunchSteps() : &DemoSteps();
  w->m_firstNumber = relaunch ? DemoSteps().size() + 1 : 1;
  // The first launch clears the folder of both launches' screenshots; the relaunch keeps the first's.
  if (demo && !relaunch) w->RemoveOwnScreenshots();
  w->m_stepStart = std::chrono::steady_clock::now();
  AppWindow* self = w.get();
  if (demo) {
    NUIAppDelegate* d = &delegate;
    w->m_probe = std::make_unique<PL::Sdl::WindowProbe>(*w->m_presenter, [d] { return d->window.Get(); },
                                                        std::vector<std::string>{"NUICustomAlertView", "NUIAskPasswordView", "NUIKickUserView"});
  }
  w->m_timer = PL::Timer::Scheduled(1.0 / 60, true, [self](PL::Timer&) { self->Tick(); });
  if (demo) std::printf("demo: screenshots go to %s\n", demoDir.c_str());
  return w;
}

// The screenshots of earlier runs: every name a step of the road gives its screenshot (its place in the
// road, which moves as steps are added, a dash and its screen's name, or that name and -failed for the
// failure's), with the picture suffix. Nothing else in the folder is touched.
void AppWindow::RemoveOwnScreenshots() const {
  std::set<std::string> screens;
  for (const std::vector<DemoStep>* road : {&DemoSteps(), &DemoRelaunchSteps()})
    for (const DemoStep& step : *road) screens.insert(step.screen);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(m_demoDir, ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() < 8 || !std::isdigit(static_cast<unsigned char>(name[0])) ||
        !std::isdigit(static_cast<unsigned char>(name[1])) || name[2] != '-' || !name.ends_with(".png"))
      continue;
    std::string screen = name.substr(3, name.size() - 7);
    if (screen.ends_with("-failed") && !screens.count(screen)) screen.resize(screen.size() - 7);
    if (!screens.count(screen)) continue;
    std::error_code removed;
    if (!std::filesystem::remove(entry.path(), removed) && removed)
      std::printf("demo: cannot remove %s\n", entry.path().c_str());
  }
}

AppWindow::~AppWindow() {
  if (m_timer) m_timer->Invalidate();
  m_probe.reset();
  m_sound.reset();
  m_presenter.reset();
}

double AppWindow::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

NUIViewManager* AppWindow::Manager() const { return m_delegate.mViewManager.Get(); }

int32_t AppWindow::MainState() const {
  const NUIViewManager* vm = Manager();
  return vm && vm->mStage ? vm->mStage->mMainState : -1;
}

void AppWindow::Tick() {
  PL::Sdl::InputHandlers h;
  h.command = [this](PL::Sdl::KeyCommand c, int32_t d) { OnKey(c, d); };
  h.quit = [this] {
    // The end the demo asked for by the window's close: this launch's road is done.
    if (m_demo && m_closePushed && !m_done) {
      m_done = true;
      std::printf("%8.3f s  demo: quit by the window's close\n", Seconds());
    }
    PL::Application::Shared().SimulateTerminate();
  };
  h.audioDeviceLost = [this] {
    if (m_sound) m_sound->DeviceLost();
  };
  PL::Sdl::DispatchEvents(*m_presenter, m_mapper, m_delegate.window.Get(), h);
  m_presenter->Draw(m_delegate.window.Get());
  if (m_demo && !m_done) DemoTick();
}

NUIChannelEntryView* AppWindow::ShownKeypad() const {
  std::vector<PL::View*> views;
  if (PL::Window* w = m_delegate.window.Get()) views.push_back(w);
  NUIChannelEntryView* found = nullptr;
  while (!views.empty()) {
    PL::View* v = views.back();
    views.pop_back();
    if (v->IsHidden() || v->Alpha() < 0.01) continue;
    if (auto* keypad = dynamic_cast<NUIChannelEntryView*>(v)) found = keypad;
    for (const PL::Ref<PL::View>& sub : v->Subviews()) views.push_back(sub.Get());
  }
  return found;
}

void AppWindow::OnKey(PL::Sdl::KeyCommand c, int32_t digit) {
  NUIViewManager* vm = Manager();
  if (!vm) return;
  // A channel keypad on screen takes the typed digits into its number, as its own keys do: Enter is its Go,
  // Escape or Backspace clear the number. While streaming, a digit typed with no keypad on screen opens the
  // remote bar's keypad (when the remote has one) with the digit in it.
  NUIChannelEntryView* keypad = ShownKeypad();
  if (!keypad && c == PL::Sdl::KeyCommand::Digit && m_digits.empty() && MainState() == EMainStateStreaming)
    keypad = vm->mStreaming->keypadForTyping();
  if (keypad) {
    const PL::Ref<NUIChannelEntryView> hold(keypad);
    switch (c) {
      case PL::Sdl::KeyCommand::Digit:
        if (digit >= 0 && digit <= 9) keypad->onKeyboardAction(digit);
        return;
      case PL::Sdl::KeyCommand::Select:
        if (!keypad->getLabelText().empty()) {
          keypad->onGoAction();
          return;
        }
        break;
      case PL::Sdl::KeyCommand::Back:
        if (!keypad->getLabelText().empty()) {
          keypad->onClearAction();
          return;
        }
        break;
      default: break;
    }
  }
  if (MainState() != EMainStateStreaming) return;
  switch (c) {
    case PL::Sdl::KeyCommand::Select:
      // After typed digits, select is the keypad's enter with the channel number.
      if (!m_digits.empty()) {
        std::string number;
        number.swap(m_digits);
        Send(*vm, ERemoteBarKeypadTabEnterCmd, &number);
        return;
      }
      break;
    case PL::Sdl::KeyCommand::Back: m_digits.clear(); return;
    case PL::Sdl::KeyCommand::Digit:
      if (digit >= 0 && digit <= 9 && m_digits.size() < 4) m_digits.push_back(static_cast<char>('0' + digit));
      return;
    default: break;
  }
  // The remote's key of the window's key, pressed once (a repeat count of 1 for the keys that take one).
  const NUIRemoteKey* key = NUIRemoteKeys::ForWindowKey(c);
  if (!key) return;
  int32_t once = 1;
  Send(*vm, key->command, &once);
}

bool AppWindow::Shows(const DemoStep& step) const {
  const NUIViewManager* vm = Manager();
  if (!vm || !vm->mStage) return false;
  bool in = false;
  for (int32_t st : step.reached) in |= st == vm->mStage->mMainState;
  if (!in) return false;
  // Settled: the last screen switch has ended (the root view takes touches again; below a dialog it need not).
  if (!step.dialog && !RootSettled()) return false;
  if (!step.shows.empty() && !m_probe->FindKey(step.shows)) return false;
  if (!step.showsText.empty() && !m_probe->FindText(step.showsText)) return false;
  if (!step.showsEnv.empty() && !m_probe->FindText(Env(step.showsEnv.c_str()))) return false;
  if (step.showsTag != 0 && !m_probe->FindTag(step.showsTag)) return false;
  if (!step.showsClass.empty() && m_probe->FindClass(step.showsClass).empty()) return false;
  if (!step.loading.empty() && m_probe->FindKey(step.loading)) return false;
  if (step.signedIn && !(vm->getBoolFlagValue(EBooleanStateLoginDone) && vm->getBoolFlagValue(EBooleanStateDeviceListLoaded)))
    return false;
  if (!step.showsPage.empty()) {
    bool loaded = false;
    for (PL::View* v : m_probe->FindClass("WebView")) {
      const auto* web = dynamic_cast<const PL::WebView*>(v);
      loaded |= web && !web->IsLoading() && web->PageStatus() == 200 && web->PageBytes().find(step.showsPage) != std::string::npos;
    }
    if (!loaded) return false;
  }
  if (step.needsPicture && m_presenter->VideoUploads() <= m_uploadsAtLeave) return false;
  if (step.volumeAtLeast >= 0 && PL::SystemVolume::Get() < step.volumeAtLeast) return false;
  if (step.thumbnails > 0 && ThumbnailsShown() < static_cast<size_t>(step.thumbnails)) return false;
  if (step.playToClosed && vm->mViVavid->mMediaSession && !vm->mViVavid->mIsMediaSessionClosed) return false;
  if (!step.alert.empty()) return ExpectedAlerts(step, nullptr) && (m_presenter->TopAlert() || !m_probe->ShownAlerts().empty());
  return true;
}

bool AppWindow::BarGone(std::chrono::steady_clock::time_point now) const {
  // A click on the picture shows the bar after the tap's delay and its fade in, and a bar button's command
  // follows the bar's fade out: for a moment after an input the bar is absent though it is coming. Gone is
  // the bare picture: no overlay (the options bar, the favourites strip, a remote, ...) and no bar.
  if (now - m_inputSince < std::chrono::seconds(3) || !StreamingSettled()) return false;
  const NUIViewManager* vm = Manager();
  if (!vm || !vm->mStage || vm->mStage->mSubState != EStreamingSubStateVideoOnly || !RootSettled()) return false;
  return m_probe->FindClass("NUIStreamingBarView").empty();
}

bool AppWindow::LabelWithoutText() const {
  const std::vector<std::string> problems = m_probe->CheckScreen(false);
  return std::any_of(problems.begin(), problems.end(), [](const std::string& p) { return p.starts_with("a label without text"); });
}

size_t AppWindow::ThumbnailsShown() const {
  size_t n = 0;
  for (PL::View* v : m_probe->FindClass("ThumbnailImageView")) {
    const auto* tile = dynamic_cast<const PL::ImageView*>(v);
    n += tile && tile->GetImage();
  }
  return n;
}

bool AppWindow::AnyShownView(bool (*test)(const PL::View&)) const {
  std::vector<const PL::View*> views;
  if (const PL::Window* w = m_delegate.window.Get()) views.push_back(w);
  while (!views.empty()) {
    const PL::View* v = views.back();
    views.pop_back();
    if (v->IsHidden()) continue;
    if (test(*v)) return true;
    for (const PL::Ref<PL::View>& sub : v->Subviews()) views.push_back(sub.Get());
  }
  return false;
}

bool AppWindow::InTransition() const {
  return AnyShownView([](const PL::View& v) { return v.IsAnimating(); });
}

bool AppWindow::LayoutPending() const {
  return AnyShownView([](const PL::View& v) { return v.NeedsLayout(); });
}

bool AppWindow::RootSettled() const {
  const NUIViewManager* vm = Manager();
  return vm && vm->mViewController && vm->mViewController->GetView() &&
         vm->mViewController->GetView()->IsUserInteractionEnabled();
}

bool AppWindow::StreamingSettled() const {
  if (MainState() != EMainStateStreaming) return false;
  const std::vector<PL::View*> views = m_probe->FindClass("NUIStreamingView");
  return !views.empty() && views.back()->IsUserInteractionEnabled();
}

bool AppWindow::ExpectedAlerts(const DemoStep& step, std::string* problem) const {
  const std::string expected = step.alert.empty() ? std::string() : PL::Bundle::Main().LocalizedString(step.alert);
  std::vector<std::vector<std::string>> shown;
  for (PL::View* a : m_probe->ShownAlerts()) shown.push_back(m_probe->TextsOf(*a));
  if (PL::AlertView* a = m_presenter->TopAlert()) shown.push_back(PL::Sdl::WindowProbe::TextsOf(*a));
  for (const std::vector<std::string>& texts : shown) {
    if (!expected.empty() && std::find(texts.begin(), texts.end(), expected) != texts.end()) continue;
    if (problem) {
      *problem = "an alert not expected:";
      for (const std::string& t : texts) *problem += " \"" + t + "\"";
    }
    return false;
  }
  return true;
}

bool AppWindow::Push(const DemoInput& in, std::string* problem) {
  using K = DemoInput::Kind;
  bool pushed = true;
  auto click = [&](const PL::View& v) {
    const PL::Sdl::OutputPixel p = m_probe->CentreOf(v);
    pushed = m_probe->PushPress(p) && m_probe->PushRelease(p);
  };
  // A view in a transition, or under one, takes no touch (the window passes the touch to what lies below),
  // nor does one under a view that takes no touches (a screen coming in takes them once it is in): a click
  // on it waits until it does, as a control not shown yet is waited for.
  auto inTransition = [&](const PL::View& v) {
    for (const PL::View* a = &v; a; a = a->Superview()) {
      if (a->IsAnimating()) {
        *problem = "the control " + PL::Sdl::WindowProbe::NameOf(v) + " is in a transition";
        return true;
      }
      if ((a != &v || dynamic_cast<const PL::Control*>(a)) && !a->IsUserInteractionEnabled()) {
        *problem = "the control " + PL::Sdl::WindowProbe::NameOf(v) + " takes no touches";
        return true;
      }
    }
    return false;
  };
  switch (in.kind) {
    case K::Click: {
      PL::View* v = nullptr;
      if (!in.key.empty()) v = m_probe->FindKey(in.key);
      if (!v && !in.text.empty()) v = m_probe->FindText(in.text);
      if (!v && in.tag != 0) v = m_probe->FindTag(in.tag);
      if (!v && in.tag == 0) {
        // A button of the platform's alert on screen (drawn by the presenter, outside the view tree).
        const std::string title = !in.key.empty() ? PL::Bundle::Main().LocalizedString(in.key) : in.text;
        PL::AlertView* alert = m_presenter->TopAlert();
        const std::vector<PL::Sdl::PixelRect>& buttons = m_presenter->AlertButtons();
        for (size_t i = 0; alert && i < buttons.size() && i < alert->ButtonTitles().size(); ++i) {
          if (alert->ButtonTitles()[i] != title) continue;
          const PL::Sdl::OutputPixel p{buttons[i].x + buttons[i].w / 2, buttons[i].y + buttons[i].h / 2};
          return m_probe->PushPress(p) && m_probe->PushRelease(p);
        }
      }
      if (!v) {
        *problem = "no control shown with " + (!in.key.empty() ? "the text of " + in.key : !in.text.empty() ? "the text \"" + in.text + "\"" : "the tag " + std::to_string(in.tag));
        return false;
      }
      if (inTransition(*v)) return false;
      click(*v);
      break;
    }
    case K::ClickField: {
      const std::vector<PL::View*> fields = m_probe->FindClass("TextField");
      if (fields.empty()) {
        *problem = "no text field shown";
        return false;
      }
      if (inTransition(*fields.back())) return false;
      click(*fields.back());
      break;
    }
    case K::ClickClass: {
      const std::vector<PL::View*> views = m_probe->FindClass(in.text);
      if (views.empty()) {
        *problem = "no " + in.text + " shown";
        return false;
      }
      if (inTransition(*views.back())) return false;
      click(*views.back());
      break;
    }
    case K::ClickAt:
    case K::Wheel: {
      // The point at the input's fractions of the window.
      PL::Window* window = m_delegate.window.Get();
      if (!window) {
        *problem = "no window";
        return false;
      }
      const PL::Rect b = window->Bounds();
      const PL::Sdl::OutputPixel p = m_probe->PixelAt({b.X() + b.Width() * in.fx, b.Y() + b.Height() * in.fy});
      if (in.kind == K::ClickAt)
        pushed = m_probe->PushPress(p) && m_probe->PushRelease(p);
      else
        for (int i = 0; i < in.repeat && pushed; ++i) pushed = m_probe->PushWheel(p, 0, -1);
      break;
    }
    case K::Drag: {
      const std::vector<PL::View*> views = m_probe->FindClass(in.text);
      if (views.empty()) {
        *problem = "no " + in.text + " shown";
        return false;
      }
      PL::View& v = *views.front();
      if (inTransition(v)) return false;
      // The moves are taken with the press in one turn of the window's loop: each is a touch move at its
      // point, as a quick hand's are.
      const PL::Point from = v.ConvertToWindow({v.Bounds().MidX(), v.Bounds().MidY()});
      constexpr int kSteps = 6;
      pushed = m_probe->PushPress(m_probe->PixelAt(from));
      for (int i = 1; i <= kSteps && pushed; ++i)
        pushed = m_probe->PushMove(m_probe->PixelAt({from.x + in.dx * i / kSteps, from.y + in.dy * i / kSteps}));
      if (pushed) pushed = m_probe->PushRelease(m_probe->PixelAt({from.x + in.dx, from.y + in.dy}));
      break;
    }
    case K::Type: pushed = m_probe->PushText((in.env.empty() ? std::string() : Env(in.env.c_str())) + in.text); break;
    case K::Key:
      for (int i = 0; i < in.repeat && pushed; ++i) pushed = m_probe->PushKey(in.keycode);
      break;
    case K::Close:
      pushed = m_probe->PushClose();
      if (pushed) {
        m_closePushed = true;
        m_closeSince = std::chrono::steady_clock::now();
      }
      break;
  }
  if (!pushed) *problem = std::string("SDL refused an event: ") + SDL_GetError();
  return pushed;
}

double AppWindow::ShownMovieTime() const {
  if (!m_probe) return -1;
  for (PL::View* v : m_probe->FindClass("MovieView"))
    if (auto* movie = dynamic_cast<PL::MovieView*>(v); movie && movie->PictureSerial() > 0 && movie->PictureWidth() > 0)
      return movie->PictureTime();
  return -1;
}

void AppWindow::Fail(const DemoStep& step, const std::string& why) {
  std::printf("demo: step %zu (%s) failed: %s (main-state %d)\n", m_firstNumber + m_step, step.screen, why.c_str(), MainState());
  // A step waiting for a picture: what the player's chain presented, which tells a machine too loaded to
  // decode in real time (every picture dropped as late) apart from a stream that stopped.
  if (step.needsPicture) {
    SE_PlayerPresentation shown;
    NUIViewManager* vm = Manager();
    if (vm && SE_GetPlayerPresentation(vm->mHandles.mSDK_RuvuvIvizud.Get(), shown)) {
      std::printf("demo: the chain drew %u pictures and dropped %u as late (the last one %d ms from the sound's "
                  "clock); the window took %llu\n",
                  shown.drawn, shown.dropped, shown.lastDrawnOffsetMs,
                  static_cast<unsigned long long>(m_presenter->VideoUploads()));
    } else {
      std::printf("demo: the player has no chain drawing pictures\n");
    }
  }
  // What the screen showed instead, for the one who reads the failure.
  char name[96];
  std::snprintf(name, sizeof name, "/%02zu-%s-failed.png", m_firstNumber + m_step, step.screen);
  std::string error;
  if (!m_presenter->Screenshot(m_demoDir + name, &error)) std::printf("demo: %s\n", error.c_str());
  m_status = 1;
  m_done = true;
  PL::Application::Shared().SimulateTerminate();
}

void AppWindow::DemoTick() {
  const std::vector<DemoStep>& steps = *m_steps;
  const auto now = std::chrono::steady_clock::now();
  auto since = [&](std::chrono::steady_clock::time_point t) { return std::chrono::duration<double>(now - t).count(); };
  if (m_quitConnecting >= 0 && m_watching) {
    const bool connecting = MainState() == EMainStateConnecting;
    if (connecting && !m_connecting) m_connectingSince = now;
    m_connecting = connecting;
    if (connecting && since(m_connectingSince) >= m_quitConnecting) {
      std::printf("%8.3f s  demo: quit while connecting\n", Seconds());
      m_done = true;
      PL::Application::Shared().SimulateTerminate();
      return;
    }
  }
  if (m_step >= steps.size()) {
    m_done = true;
    // Asked to quit during the connection, the road should not have got this far.
    if (m_quitConnecting >= 0) m_status = 1;
    std::printf("demo: every screen reached\n");
    PL::Application::Shared().SimulateTerminate();
    return;
  }
  const DemoStep& step = steps[m_step];
  if (m_closePushed) {
    // The window's close was clicked: the application ends (Tick's quit handler ends the demo's part).
    if (since(m_closeSince) > 15) Fail(step, "the application did not end at the window's close");
    return;
  }
  auto next = [&] {
    ++m_step;
    m_reached = m_checked = false;
    m_input = 0;
    m_again = SIZE_MAX;
    m_agains = 0;
    m_stepStart = now;
  };
  // The bar this step's screen is on hid itself first: its screen is shown again and then waited for anew.
  auto showAgain = [&] {
    std::printf("%8.3f s  demo: the bar hid itself before %s; shown again\n", Seconds(), step.screen);
    ++m_agains;
    m_again = 0;
    m_reached = m_checked = false;
    m_input = 0;
    m_inputSince = m_stepStart = now;
  };
  if (m_again < step.again.size()) {
    // Each aimed at the settled streaming view: a bar fading in or out takes no clicks.
    std::string problem = "the streaming view did not settle";
    if (!StreamingSettled() || !Push(step.again[m_again], &problem)) {
      if (since(m_inputSince) > 10) Fail(step, problem);
      return;
    }
    ++m_again;
    m_inputSince = now;
    return;
  }
  const bool mayShowAgain = !step.again.empty() && m_agains < 3;
  if (!m_reached) {
    for (const std::string& key : step.never)
      if (m_probe->FindKey(key))
        return Fail(step, "the screen shows \"" + PL::Bundle::Main().LocalizedString(key) + "\", which it must not come to");
    if (Shows(step)) {
      m_reached = true;
      m_reachedAt = now;
      m_uploadsAtReach = m_presenter->VideoUploads();
      m_movieAtReach = ShownMovieTime();
      return;
    }
    if (step.optional && (since(m_stepStart) > step.timeoutSeconds || (m_step + 1 < steps.size() && Shows(steps[m_step + 1])))) {
      std::printf("%8.3f s  screen %s skipped (main-state %d)\n", Seconds(), step.screen, MainState());
      next();
      return;
    }
    if (mayShowAgain && BarGone(now)) return showAgain();
    if (since(m_stepStart) > step.timeoutSeconds) {
      char why[96];
      std::snprintf(why, sizeof why, "screen not reached within %.0f s", step.timeoutSeconds);
      Fail(step, why);
    }
    return;
  }
  if (!m_checked) {
    // Settled (transitions of the stand-in last well under a second): the check, the screenshot.
    if (InTransition()) return;
    if (step.textsComing && since(m_reachedAt) < step.timeoutSeconds && LabelWithoutText()) return;
    // A view marked for layout is drawn before it is laid out (a table's rows lay out their contents a turn
    // after the table places them).
    if (since(m_reachedAt) < step.timeoutSeconds && LayoutPending()) return;
    if (const uint64_t shown = m_presenter->VideoUploads() - m_uploadsAtReach; shown < static_cast<uint64_t>(step.pictures)) {
      if (since(m_reachedAt) > step.timeoutSeconds)
        Fail(step, "the video stopped: " + std::to_string(shown) + " of " + std::to_string(step.pictures) +
                       " frames presented since the screen came");
      return;
    }
    if (step.movieSeconds > 0) {
      const double at = ShownMovieTime();
      if (m_movieAtReach < 0 || at < m_movieAtReach + step.movieSeconds) {
        if (m_movieAtReach < 0) m_movieAtReach = at;
        if (since(m_reachedAt) > step.timeoutSeconds) {
          char why[128];
          std::snprintf(why, sizeof why, "the movie stopped: its picture's time went from %.2f s to %.2f s", m_movieAtReach, at);
          Fail(step, why);
        }
        return;
      }
    }
    // Still the screen the step came to: a screen reached before the last input had taken effect (a click on
    // the picture hides, after the tap's delay, a bar still shown from the stream's start on a slow machine)
    // can be gone by now, and the screenshot and the check are of the step's screen or of none.
    if (!Shows(step)) {
      std::printf("%8.3f s  screen %s left before its check; waited for again\n", Seconds(), step.screen);
      m_reached = false;
      return;
    }
    std::printf("%8.3f s  screen %s (main-state %d)\n", Seconds(), step.screen, MainState());
    if (step.needsPicture && m_watching && m_firstPicture) {
      m_firstPicture = false;
      std::printf("%8.3f s  first picture %.0f ms after the device's row was chosen\n", Seconds(),
                  std::chrono::duration<double, std::milli>(m_reachedAt - m_watchChosen).count());
    }
    char name[64];
    std::snprintf(name, sizeof name, "/%02zu-%s.png", m_firstNumber + m_step, step.screen);
    std::string error;
    if (!m_presenter->Screenshot(m_demoDir + name, &error)) std::printf("demo: %s\n", error.c_str());
    std::string problem;
    if (!ExpectedAlerts(step, &problem)) return Fail(step, problem);
    const std::vector<std::string> problems = m_probe->CheckScreen();
    for (const std::string& p : problems) std::printf("demo: %s: %s\n", step.screen, p.c_str());
    if (!problems.empty()) return Fail(step, "the screen check found " + std::to_string(problems.size()) + " problem(s)");
    m_checked = true;
    m_inputSince = now;
    m_uploadsAtLeave = m_presenter->VideoUploads();
  }
  // One input a frame, each aimed at what the window shows then; a control not shown is waited for (bounded).
  if (m_input < step.input.size()) {
    std::string problem;
    if (!Push(step.input[m_input], &problem)) {
      if (mayShowAgain && BarGone(now)) return showAgain();
      if (since(m_inputSince) > 10) Fail(step, problem);
      return;
    }
    if (step.choosesDevice && m_input + 1 == step.input.size()) {
      m_watching = true;
      m_watchChosen = now;
    }
    ++m_input;
    m_inputSince = now;
    m_uploadsAtLeave = m_presenter->VideoUploads();
    return;
  }
  next();
}
