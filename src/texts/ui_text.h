// The panel's words in Japanese and English: one record of constant texts per language, and how
// the language is chosen when the configuration names none.
#pragma once

#include <string>
#include <string_view>

enum class Language : int { ja = 0, en = 1 };

// Every text the panel draws. Texts may hold printf placeholders (the caller formats them) and
// "\n" where the drawing code breaks the line. Both records set every field.
struct UiText {
  // Status column and notices (Basic tab)
  const char* statusTitle;
  const char* stateSending;
  const char* stateWaiting;
  const char* statePaused;
  const char* stateNotRunning;
  const char* notRunningNote1;
  const char* notRunningNote2;
  const char* statusDestination;
  const char* outputVrchat;
  const char* outputVrcft;
  const char* lookingForPc;
  const char* hostAutoSteamLink;
  const char* hostFixed;
  const char* statusSendRate;
  const char* sendRateFormat;
  const char* statusEyeData;
  const char* eyeDataLow;
  const char* statusEyelids;
  const char* valueRaw;
  const char* valueSent;
  const char* sideLeftShort;
  const char* sideRightShort;
  const char* statusGaze;
  const char* eyeLeft;
  const char* eyeRight;
  const char* noEyeData;
  const char* configError;
  const char* saveError;
  const char* configBroken;
  const char* configUnreadable;  // %s: why config.json could not be read
  const char* autostartFailed;

  // Tabs
  const char* tabBasic;
  const char* tabGaze;
  const char* tabEyeFit;
  const char* tabLids;
  const char* tabAdvanced;

  // Shared words and Basic tab rows
  const char* on;
  const char* off;
  const char* lockedByCommandLine;
  const char* lowerIsSmoother;
  const char* whenStill;
  const char* fastMoves;
  const char* changeSensitivity;
  const char* sendingRow;
  const char* sendingRowNote;
  const char* send;
  const char* pause;
  const char* sendTo;
  const char* sendToNote;
  const char* sendToVrchat;
  const char* sendToVrcft;
  const char* activeType;
  const char* activeTypeNote;
  const char* activeTypeOff;
  const char* targetPc;
  const char* targetPcNote;
  const char* targetAuto;
  const char* targetFixCurrent;
  const char* targetEnterIp;
  const char* targetManual;
  const char* ipEntryTitle;
  const char* ipEntryHint;
  const char* ok;
  const char* cancel;
  const char* ipEmpty;
  const char* ipInvalid;
  const char* port;
  const char* portNote;
  const char* portDefault;
  const char* language;
  const char* autostart;
  const char* autostartNote;
  const char* autostartNotInstalled;
  const char* autostartUnknown;
  const char* resetAll;
  const char* resetAllConfirm;
  const char* quitApp;
  const char* quitAppConfirm;
  const char* basicFooter;

  // Gaze tab
  const char* smoothing;
  const char* smoothingNote;
  const char* smoothness;
  const char* presetLight;
  const char* presetMedium;
  const char* presetStrong;
  const char* presetCustom;
  const char* smoothingIsOff;
  const char* fineTune;
  const char* deadzone;
  const char* deadzoneNote;
  const char* holdGaze;
  const char* holdGazeNote;
  const char* independentEyes;
  const char* independentEyesNote;
  const char* qualityLimit;
  const char* qualityLimitNote;
  const char* despike;
  const char* despikeNote;

  // Eye fit tab: start, progress, results, failures
  const char* fitTitle;
  const char* fitTitleNote;
  const char* fitStart;
  const char* fitAgain;
  const char* fitRecenter;
  const char* fitStop;
  const char* fitIntro;
  const char* fitNeedsDaemon;
  const char* fitLocked;
  const char* fitWaitingTitle;
  const char* fitWaitingFull;
  const char* fitWaitingRecenter;
  const char* fitMeasuring;
  const char* fitTry;
  const char* fitDone;
  const char* fitRecentered;
  const char* fitStateFitted;
  const char* fitStateNotFitted;
  const char* fitGazeCenter;
  const char* fitGazeRange;
  const char* fitGazeNotFitted;
  const char* fitEachEye;
  const char* fitEyelid;
  const char* fitLidsNotFitted;
  const char* fitFailed;
  const char* failCancelled;
  const char* failDashboardTimeout;
  const char* failNotRunning;
  const char* failNoAnswer;
  const char* failUnsteady;
  const char* failClosed;
  const char* failNoMovement;
  const char* failLidRange;
  const char* failWrite;

  // Eye fit failure details
  const char* detailSeparator;
  const char* detailDot;
  const char* detailSamples;
  const char* detailSamplesNeeds;
  const char* detailRate;
  const char* detailSpread;
  const char* detailTries;
  const char* detailLeft;
  const char* detailRight;
  const char* detailOpenness;
  const char* detailMoved;
  const char* detailLeftSideways;
  const char* detailRightSideways;
  const char* detailEyelid;
  const char* detailLidRange;
  const char* detailNoOpenReading;

  // Fit point names
  const char* pointCenter;
  const char* pointUp;
  const char* pointDown;
  const char* pointLeft;
  const char* pointRight;
  const char* pointClosed;

  // Fit target texts and Eye fit buttons
  const char* closeEyes;
  const char* keepClosed;
  const char* openEyes;
  const char* fitReset;
  const char* fitFineTune;
  const char* soundsOn;
  const char* soundsOff;

  // Eye fit fine-tune page (gaze)
  const char* tuneCenter;
  const char* tuneCenterNote;
  const char* tuneRange;
  const char* tuneRangeNote;
  const char* tuneLeftRight;
  const char* tuneUpDown;
  const char* tuneUp;
  const char* tuneDown;
  const char* tuneGaze;
  const char* tuneEyelids;
  const char* tuneEachEye;
  const char* tuneEachEyeNote;
  const char* downHold;
  const char* downHoldNote;
  const char* downHoldValue;

  // Lids tab and eye fit fine-tune page (lids)
  const char* lidReadings;
  const char* lidHeadsetOpenness;
  const char* lidReadingClosed;
  const char* lidReadingAhead;
  const char* lidUsingFit;
  const char* lidAutoCalibration;
  const char* lidLearned;
  const char* lidNothingLearned;
  const char* lidLearning;
  const char* lidReset;
  const char* lidScales;
  const char* lidScalesNote;
  const char* lidScalesFixedNote;
  const char* lidScalesAuto;
  const char* lidScalesFixed;
  const char* lidLinesHint;
  const char* lidClosed;
  const char* lidOpen;
  const char* lidWidenStart;
  const char* lidWide;
  const char* lidSync;
  const char* lidSyncNote;
  const char* blinkVisible;
  const char* blinkVisibleNote;
  const char* blinkHold;
  const char* blinkBoth;
  const char* lidSmoothing;

  // Advanced tab
  const char* prefix;
  const char* prefixNone;
  const char* prefixExample;
  const char* now;
  const char* configFile;
  const char* otherConfigFile;
  const char* calibration;
  const char* statusFile;
  const char* lockedByCommand;
  const char* lockedNote;
  const char* lockedNone;
  const char* lockedMore;  // the end of a list that has no room for every locked key: "+%d more"
  const char* daemonName;
  const char* daemonPid;
  const char* daemonNotRunning;
  const char* hoursMinutes;
  const char* minutes;

  // Recommended-settings prompt
  const char* recommendVrchat;
  const char* recommendVrcft;
  const char* recommendVrchatNote1;
  const char* recommendVrchatNote2;
  const char* recommendVrcftNote1;
  const char* recommendVrcftNote2;
  const char* yes;
  const char* no;

  // Version and update row, update prompt
  const char* version;
  const char* versionChecked;
  const char* gazeDots;
  const char* gazeDotsNote;
  const char* dotDistance;
  const char* updateCheck;
  const char* updateCheckNote;
  const char* updateUpToDate;
  const char* updateChecking;
  const char* updateAvailable;
  const char* updateButton;
  const char* updateManualOnly;
  const char* updatePromptTitle;
  const char* updatePromptBody;
  const char* updatePromptYes;
  const char* updatePromptNo;
  const char* updating;
  const char* updateInstalled;
  const char* updateFailed;
  const char* updateCheckFailed;
  const char* updateCheckNow;
  const char* updateRetry;
  const char* updateClose;
  const char* updateLogHint;

  // Update steps
  const char* stepPreparing;
  const char* stepDownload;
  const char* stepVerify;
  const char* stepExtract;
  const char* stepInstall;

  // Update failure reasons
  const char* reasonNetwork;
  const char* reasonRateLimited;
  const char* reasonNotFound;
  const char* reasonBadResponse;
  const char* reasonBadVersion;
  const char* reasonBadUrl;
  const char* reasonMissingTool;
  const char* reasonNoChecksums;
  const char* reasonNoAsset;
  const char* reasonChecksumMismatch;
  const char* reasonUnsafeArchive;
  const char* reasonNoInstaller;
  const char* reasonInstallFailed;
  const char* reasonBadArgs;
  const char* reasonBusy;
  const char* reasonNotNewer;
  const char* reasonDetachFailed;
  const char* reasonInterrupted;
  const char* reasonIo;
  const char* reasonScriptFailed;
  const char* reasonOther;
};

static_assert(sizeof(UiText) == 278 * sizeof(const char*), "UiText must hold exactly 278 texts");

extern const UiText kJapanese;
extern const UiText kEnglish;

// kEnglish for Language::en, kJapanese for anything else.
const UiText& uiText(Language language);

// "ja" or "en".
const char* languageCode(Language language);

// True and sets `language` when `text` is exactly "ja" or "en"; otherwise false, `language` kept.
bool parseLanguage(std::string_view text, Language& language);

// The language the system asks for: Steam's own setting, else the locale variables, else English.
// Worked out on the first call and remembered for the rest of the run.
Language systemLanguage();

// The same rule, evaluated afresh from HOME and the environment as they are now.
Language detectSystemLanguage();

// The language named in $HOME/.steam/registry.vdf ("japanese", "english", ...), or "".
std::string steamLanguage();

// The words for an update step code ("download", "verify", "extract", "install"; else preparing).
const char* updateStepText(const UiText& text, std::string_view step);

// The words for an update failure code; an unknown or empty code gives reasonOther.
const char* updateReasonText(const UiText& text, std::string_view reason);
