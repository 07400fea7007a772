#pragma once

// The status log's lines that tell what the technician's command did, as the
// window writes them and korvalith-cli prints them: each worded once, here.
// The lines that report a download's replies are made by DownloadLines and the
// version line by ComposeVersionLine.

namespace korvalith::status {

inline constexpr const char* kConnectedViaPort1 = "Connected to Korvalith unit via comm port 1";
inline constexpr const char* kConnectedViaPort2 = "Connected to Korvalith unit via comm port 2";
inline constexpr const char* kConnectedVia = "Connected to Korvalith unit via ";  // + the port
inline constexpr const char* kConnectFailed = "ERROR Connecting to Korvalith unit via comm port!";
inline constexpr const char* kDisconnected = "Disconnected from Korvalith unit";

inline constexpr const char* kLoadingHexFile = "Loading hex file: ";  // the name follows
inline constexpr const char* kHexFileLoaded = "Hex file loaded";
inline constexpr const char* kHexFileFailed = "ERROR loading hex file!";

inline constexpr const char* kCommunicating = "Communicating with Boot Loader ... ";
inline constexpr const char* kDownloadingCode = "Downloading code ... ";
inline constexpr const char* kDownloadComplete = "Code download complete";
inline constexpr const char* kDownloadFailed = "ERROR downloading code!";

inline constexpr const char* kConfigurationUploaded = "Configuration uploaded from unit";
inline constexpr const char* kConfigurationRestored =
    "Configuration restored to default settings and uploaded from unit";
inline constexpr const char* kNoConfigurationResponse = "No configuration response from unit";
inline constexpr const char* kConfigurationDownloaded = "Configuration downloaded to unit";
inline constexpr const char* kConfigurationDownloadFailed =
    "ERROR downloading configuration to unit";

}  // namespace korvalith::status
