// One thing the user asked for. Screens never change the App while they
// draw: each click, key or drop that asks for something becomes one Action
// on the frame's list, and after the frame the App applies them in the order
// they were pushed. The activation words (second instance, tray, hotkeys)
// become actions too.
//
// The kinds are listed in kActionNames order; the variant follows it, so an
// action's name is its index there.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/json/value.h"
#include "model/agents/answer.h"
#include "model/cards.h"
#include "model/dictation_target.h"
#include "model/own_key/command.h"
#include "model/prefs.h"
#include "model/session_launch.h"
#include "model/view.h"

namespace app {

// The account providers a browser sign-in can go through.
enum class SignInProvider : std::uint8_t { Google, GitHub, Apple };
// One word per SignInProvider enumerator, in the enum's order.
inline constexpr std::array<std::string_view, 3> kSignInProviderWords = {"google", "github", "apple"};

namespace actions {

// The action word is a free string; nothing here limits it to the three words.
struct TaskControl {
    std::string action;  // stop, pause or continue
    std::string launch_id;
};
// The draft is raw JSON, with no shape fixed here.
struct ReviewRoutine {
    pv::json::Value draft;  // a card's suggested routine
};
// Carries the user's goal text for Show me.
struct StartShowMe {
    std::string goal;
};
// The pressed button travels as its word, not as an enum, so any string fits.
struct ShowMeButton {
    std::string button;  // the button's word
};
struct RoutineCommand {
    pv::json::Value command;  // a JSON object; its type and requestId are set on sending
};
struct SetView {
    std::optional<model::View> view;  // none closes the panel
};
// Always names a view, unlike SetView, which can be empty.
struct ToggleView {
    model::View view;
};
// OpenAgent, SendReply and FocusAgent each name an agent only by its id string.
struct OpenAgent {
    std::string agent_id;
};
// This and the other empty kinds carry no data: the kind alone is the request.
struct ClearLaunchPreview {};
struct Compose {
    std::optional<std::string> agent_id;  // none: the Ask composer
};
struct SendReply {
    std::string agent_id;
};
struct FocusAgent {
    std::string agent_id;
};
// Holds a list of turn keys, so one action can dismiss several turns.
struct DismissTurns {
    std::vector<std::string> turn_keys;
};
// One answer, tied to its prompt by the pair of agent_id and prompt_id.
struct AnswerAgent {
    std::string agent_id;
    std::string prompt_id;
    model::AgentAnswer answer;
};
// Where dictated text should go.
struct Dictate {
    dictation::DictationTarget target;
};
struct AnswerDictationOffer {
    bool accept = false;  // Download, or Not now
};
struct OpenNewSession {};
struct ChooseKind {
    std::string kind;
};
struct ChooseModel {
    std::string kind;
    std::optional<std::string> model;  // none clears the choice
};
struct RequestModels {
    std::string kind;
};
struct PickFolder {};
// Carries the wanted value rather than asking for a flip; SetOpenInTerminal, SetUsageCounts and
// SetHooks carry a bool the same way.
struct SetScreenshot {
    bool on = false;
};
struct RetakeScreenshot {};
struct SetOpenInTerminal {
    bool on = false;
};
struct OpenAgentHomePage {
    std::string kind;
};
struct AllowScreenCapture {};
// Carries the whole launch as prepared.
struct LaunchSession {
    sessions::SessionLaunch launch;
};
struct CloseLaunch {};
struct TryInTerminal {};
struct StartPointAsk {};
struct ReselectArea {};
struct ResetPointAsk {};
struct ChoosePointAskAgent {
    std::string agent_id;
};
struct AskPointAsk {};
struct SendPointAskToAgent {};
struct CopyPointAskAnswer {};
struct AskAssistant {};
struct NewAskThread {};
// Names its turn by id, like PointAskOwnKeyFallback and DeliverTask; each defaults to 0.
struct RetryWithoutOwnKey {
    std::uint64_t turn_id = 0;
};
struct PointAskOwnKeyFallback {
    std::uint64_t turn_id = 0;
};
struct RetryShowMeWithVesmarkAi {};
struct SetUsageCounts {
    bool on = false;
};
struct PrepareHarness {};
struct DeliverTask {
    std::uint64_t turn_id = 0;
};
struct ToggleAskInstead {};
// OpenConversation and DeleteConversation name a conversation only by its id string.
struct OpenConversation {
    std::string conversation_id;
};
struct DeleteConversation {
    std::string conversation_id;
};
// Defaults to Google when no provider is set.
struct BrowserSignIn {
    SignInProvider provider = SignInProvider::Google;
};
// Carries the password as plain text inside the action.
struct PasswordSignIn {
    std::string email;
    std::string password;
};
struct CancelSignIn {};
struct SignOut {};
// The struct shares its name with the command type, so the member spells app::OwnKeyCommand in
// full to reach the command rather than itself.
struct OwnKeyCommand {
    app::OwnKeyCommand command;
};
struct RemoveOwnKey {};
struct OpenOwnKeySettings {};
struct PairVesmark {};
struct CancelVesmarkPair {};
struct ForgetVesmark {};
struct OpenVesmarkDesktop {};
struct OpenVesmarkSite {};
struct OpenSettings {};
// Carries the full edited Prefs, not a list of changes.
struct ApplyPrefs {
    model::Prefs prefs;  // the edited preferences
};
struct SetHooks {
    bool install = false;
};
struct RefreshToolkit {};
struct OpenToolkitList {};
struct OpenNotificationSettings {};
struct UpdateNow {};
struct ReportProblem {};
struct SendLogs {};
struct ShowWelcome {};
struct FinishWelcome {};
struct StartUninstall {};
struct RemoveAppAnyway {};
struct DismissUninstall {};
// The text to copy travels inside the action.
struct CopyText {
    std::string text;
};
struct OpenLink {
    std::string address;
};
struct RevealFile {
    std::string path;
};
// The answer travels with the card's id and a revision that defaults to 0.
struct AnswerCard {
    std::string card_id;
    model::CardAnswer answer;
    std::int64_t revision = 0;
};
struct PastePicture {};
// Holds filesystem paths and may hold several.
struct AttachFiles {
    std::vector<std::filesystem::path> paths;
};
struct PickImages {};
// RemoveImage and OpenImage name an image by a path string, unlike AttachFiles, which uses
// filesystem::path.
struct RemoveImage {
    std::string path;
};
struct OpenImage {
    std::string path;
};
// Quit is last in both kActionNames and Variant.
struct Quit {};

}  // namespace actions

// The names follow the Variant's exact order. kind_name indexes this array with v.index(), so a
// name placed out of order labels the wrong kind. The count of 83 is fixed in the array type.
inline constexpr std::array<std::string_view, 83> kActionNames = {
    "TaskControl",
    "ReviewRoutine",
    "StartShowMe",
    "ShowMeButton",
    "RoutineCommand",
    "SetView",
    "ToggleView",
    "OpenAgent",
    "ClearLaunchPreview",
    "Compose",
    "SendReply",
    "FocusAgent",
    "DismissTurns",
    "AnswerAgent",
    "Dictate",
    "AnswerDictationOffer",
    "OpenNewSession",
    "ChooseKind",
    "ChooseModel",
    "RequestModels",
    "PickFolder",
    "SetScreenshot",
    "RetakeScreenshot",
    "SetOpenInTerminal",
    "OpenAgentHomePage",
    "AllowScreenCapture",
    "LaunchSession",
    "CloseLaunch",
    "TryInTerminal",
    "StartPointAsk",
    "ReselectArea",
    "ResetPointAsk",
    "ChoosePointAskAgent",
    "AskPointAsk",
    "SendPointAskToAgent",
    "CopyPointAskAnswer",
    "AskAssistant",
    "NewAskThread",
    "RetryWithoutOwnKey",
    "PointAskOwnKeyFallback",
    "RetryShowMeWithVesmarkAi",
    "SetUsageCounts",
    "PrepareHarness",
    "DeliverTask",
    "ToggleAskInstead",
    "OpenConversation",
    "DeleteConversation",
    "BrowserSignIn",
    "PasswordSignIn",
    "CancelSignIn",
    "SignOut",
    "OwnKeyCommand",
    "RemoveOwnKey",
    "OpenOwnKeySettings",
    "PairVesmark",
    "CancelVesmarkPair",
    "ForgetVesmark",
    "OpenVesmarkDesktop",
    "OpenVesmarkSite",
    "OpenSettings",
    "ApplyPrefs",
    "SetHooks",
    "RefreshToolkit",
    "OpenToolkitList",
    "OpenNotificationSettings",
    "UpdateNow",
    "ReportProblem",
    "SendLogs",
    "ShowWelcome",
    "FinishWelcome",
    "StartUninstall",
    "RemoveAppAnyway",
    "DismissUninstall",
    "CopyText",
    "OpenLink",
    "RevealFile",
    "AnswerCard",
    "PastePicture",
    "AttachFiles",
    "PickImages",
    "RemoveImage",
    "OpenImage",
    "Quit",
};

// Wraps one kind in a variant; the aliases let call sites write Action::OpenAgent instead of
// naming the actions namespace.
struct Action {
    using TaskControl = actions::TaskControl;
    using ReviewRoutine = actions::ReviewRoutine;
    using StartShowMe = actions::StartShowMe;
    using ShowMeButton = actions::ShowMeButton;
    using RoutineCommand = actions::RoutineCommand;
    using SetView = actions::SetView;
    using ToggleView = actions::ToggleView;
    using OpenAgent = actions::OpenAgent;
    using ClearLaunchPreview = actions::ClearLaunchPreview;
    using Compose = actions::Compose;
    using SendReply = actions::SendReply;
    using FocusAgent = actions::FocusAgent;
    using DismissTurns = actions::DismissTurns;
    using AnswerAgent = actions::AnswerAgent;
    using Dictate = actions::Dictate;
    using AnswerDictationOffer = actions::AnswerDictationOffer;
    using OpenNewSession = actions::OpenNewSession;
    using ChooseKind = actions::ChooseKind;
    using ChooseModel = actions::ChooseModel;
    using RequestModels = actions::RequestModels;
    using PickFolder = actions::PickFolder;
    using SetScreenshot = actions::SetScreenshot;
    using RetakeScreenshot = actions::RetakeScreenshot;
    using SetOpenInTerminal = actions::SetOpenInTerminal;
    using OpenAgentHomePage = actions::OpenAgentHomePage;
    using AllowScreenCapture = actions::AllowScreenCapture;
    using LaunchSession = actions::LaunchSession;
    using CloseLaunch = actions::CloseLaunch;
    using TryInTerminal = actions::TryInTerminal;
    using StartPointAsk = actions::StartPointAsk;
    using ReselectArea = actions::ReselectArea;
    using ResetPointAsk = actions::ResetPointAsk;
    using ChoosePointAskAgent = actions::ChoosePointAskAgent;
    using AskPointAsk = actions::AskPointAsk;
    using SendPointAskToAgent = actions::SendPointAskToAgent;
    using CopyPointAskAnswer = actions::CopyPointAskAnswer;
    using AskAssistant = actions::AskAssistant;
    using NewAskThread = actions::NewAskThread;
    using RetryWithoutOwnKey = actions::RetryWithoutOwnKey;
    using PointAskOwnKeyFallback = actions::PointAskOwnKeyFallback;
    using RetryShowMeWithVesmarkAi = actions::RetryShowMeWithVesmarkAi;
    using SetUsageCounts = actions::SetUsageCounts;
    using PrepareHarness = actions::PrepareHarness;
    using DeliverTask = actions::DeliverTask;
    using ToggleAskInstead = actions::ToggleAskInstead;
    using OpenConversation = actions::OpenConversation;
    using DeleteConversation = actions::DeleteConversation;
    using BrowserSignIn = actions::BrowserSignIn;
    using PasswordSignIn = actions::PasswordSignIn;
    using CancelSignIn = actions::CancelSignIn;
    using SignOut = actions::SignOut;
    using OwnKeyCommand = actions::OwnKeyCommand;
    using RemoveOwnKey = actions::RemoveOwnKey;
    using OpenOwnKeySettings = actions::OpenOwnKeySettings;
    using PairVesmark = actions::PairVesmark;
    using CancelVesmarkPair = actions::CancelVesmarkPair;
    using ForgetVesmark = actions::ForgetVesmark;
    using OpenVesmarkDesktop = actions::OpenVesmarkDesktop;
    using OpenVesmarkSite = actions::OpenVesmarkSite;
    using OpenSettings = actions::OpenSettings;
    using ApplyPrefs = actions::ApplyPrefs;
    using SetHooks = actions::SetHooks;
    using RefreshToolkit = actions::RefreshToolkit;
    using OpenToolkitList = actions::OpenToolkitList;
    using OpenNotificationSettings = actions::OpenNotificationSettings;
    using UpdateNow = actions::UpdateNow;
    using ReportProblem = actions::ReportProblem;
    using SendLogs = actions::SendLogs;
    using ShowWelcome = actions::ShowWelcome;
    using FinishWelcome = actions::FinishWelcome;
    using StartUninstall = actions::StartUninstall;
    using RemoveAppAnyway = actions::RemoveAppAnyway;
    using DismissUninstall = actions::DismissUninstall;
    using CopyText = actions::CopyText;
    using OpenLink = actions::OpenLink;
    using RevealFile = actions::RevealFile;
    using AnswerCard = actions::AnswerCard;
    using PastePicture = actions::PastePicture;
    using AttachFiles = actions::AttachFiles;
    using PickImages = actions::PickImages;
    using RemoveImage = actions::RemoveImage;
    using OpenImage = actions::OpenImage;
    using Quit = actions::Quit;

    // In the order of kActionNames.
    using Variant =
        std::variant<TaskControl, ReviewRoutine, StartShowMe, ShowMeButton, RoutineCommand, SetView,
                     ToggleView, OpenAgent, ClearLaunchPreview, Compose, SendReply, FocusAgent, DismissTurns,
                     AnswerAgent, Dictate, AnswerDictationOffer, OpenNewSession, ChooseKind, ChooseModel,
                     RequestModels, PickFolder, SetScreenshot, RetakeScreenshot, SetOpenInTerminal,
                     OpenAgentHomePage, AllowScreenCapture, LaunchSession, CloseLaunch, TryInTerminal,
                     StartPointAsk, ReselectArea, ResetPointAsk, ChoosePointAskAgent, AskPointAsk,
                     SendPointAskToAgent, CopyPointAskAnswer, AskAssistant, NewAskThread, RetryWithoutOwnKey,
                     PointAskOwnKeyFallback, RetryShowMeWithVesmarkAi, SetUsageCounts, PrepareHarness,
                     DeliverTask, ToggleAskInstead, OpenConversation, DeleteConversation, BrowserSignIn,
                     PasswordSignIn, CancelSignIn, SignOut, OwnKeyCommand, RemoveOwnKey, OpenOwnKeySettings,
                     PairVesmark, CancelVesmarkPair, ForgetVesmark, OpenVesmarkDesktop, OpenVesmarkSite,
                     OpenSettings, ApplyPrefs, SetHooks, RefreshToolkit, OpenToolkitList,
                     OpenNotificationSettings, UpdateNow, ReportProblem, SendLogs, ShowWelcome, FinishWelcome,
                     StartUninstall, RemoveAppAnyway, DismissUninstall, CopyText, OpenLink, RevealFile,
                     AnswerCard, PastePicture, AttachFiles, PickImages, RemoveImage, OpenImage, Quit>;

    // Holds exactly one kind. The converting constructor below excludes Action itself, so copies
    // and moves use the implicit ones, and it accepts only types Variant can be built from.
    Variant v;

    // Any kind converts to an Action: actions.push_back(Action::OpenAgent{id}).
    template <class Kind>
    requires(!std::is_same_v<std::remove_cvref_t<Kind>, Action> && std::is_constructible_v<Variant, Kind&&>)
        Action(Kind&& kind)
        : v(std::forward<Kind>(kind)) {}
};

// Checks the count only: a missing or extra name fails the build, but two swapped names would
// still compile.
static_assert(std::variant_size_v<Action::Variant> == kActionNames.size());

// The kind's name, as listed in kActionNames ("OpenAgent").
inline std::string_view kind_name(const Action& action) { return kActionNames[action.v.index()]; }

}  // namespace app
