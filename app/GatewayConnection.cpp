// SPDX-License-Identifier: MIT
#include "app/GatewayConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <unistd.h>

#include "app/AssociationDump.h"
#include "app/Display.h"
#include "app/GatewayHandlers.h"
#include "app/NormalizePatientID.h"
#include "app/RequestorAssociation.h"
#include "app/ReturnGateway.h"
#include "dicom/buffer/Buffer.h"
#include "dicom/dimse/CommandFields.h"
#include "dicom/dimse/CommandReaders.h"
#include "dicom/dimse/CommandTags.h"
#include "dicom/dimse/Commands.h"
#include "dicom/dimse/SOPClasses.h"
#include "dicom/dimse/Statuses.h"
#include "dicom/net/PDU_Service.h"
#include "dicom/object/ReportError.h"

namespace {

namespace Tag = CommandTag;

// Command fields from here on are the N-services and C-CANCEL: one response each.
constexpr uint16_t FirstSingleResponse = CommandField::NEventReportRQ;

// The number that every banner carries.
constexpr int BannerNumber = 1;
constexpr uint32_t MoveDestinationSize = 16;
constexpr size_t BannerSize = 128;

const char* const PrintManagementMeta = SOPClass::BasicGrayscalePrintManagementMeta;

// Proposed to the server in p mode, in this order.
const char* const PrintSyntaxes[] = {
    PrintManagementMeta,          SOPClass::Verification, SOPClass::BasicColorPrintManagementMeta,
    SOPClass::BasicFilmSession,   SOPClass::BasicFilmBox, SOPClass::BasicGrayscaleImageBox,
    SOPClass::BasicColorImageBox, SOPClass::Printer,
};

struct CommandNameEntry {
    uint16_t Field;
    const char* Name;
};

const CommandNameEntry CommandNames[] = {
    {CommandField::CStoreRQ, "CSTORE"},   {CommandField::CGetRQ, "CGET"},
    {CommandField::CFindRQ, "CFIND"},     {CommandField::CMoveRQ, "CMOVE"},
    {CommandField::CEchoRQ, "CECHO"},     {CommandField::NEventReportRQ, "NREPORT"},
    {CommandField::NGetRQ, "NGET"},       {CommandField::NSetRQ, "NSET"},
    {CommandField::NActionRQ, "NACTION"}, {CommandField::NCreateRQ, "NCREATE"},
    {CommandField::NDeleteRQ, "NDELETE"}, {CommandField::CCancelRQ, "CCANCEL"},
};

// The name of a request's command; a field not in the table keeps the previous name.
const char* CommandName(uint16_t field, const char* previous) {
    for (const CommandNameEntry& entry : CommandNames)
        if (entry.Field == field) return entry.Name;
    return previous;
}

// Writes the n bytes to the descriptor, as long as it takes them.
void WriteWhole(int handle, const char* bytes, size_t n) {
    while (n > 0) {
        const ssize_t written = write(handle, bytes, n);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        n -= size_t(written);
    }
}

// A line of the handler's progress on standard error, formatted here and written in one call.
// Standard error is unbuffered, so the line leaves as fprintf would write it, but without
// holding the stream's lock through the write, which every handler of a crowd would wait on.
__attribute__((format(printf, 1, 2))) void Progress(const char* format, ...) {
    char line[BannerSize];
    va_list values;
    va_start(values, format);
    const int length = std::vsnprintf(line, sizeof line, format, values);
    va_end(values);
    if (length > 0) WriteWhole(STDERR_FILENO, line, std::min(size_t(length), sizeof line - 1));
}

// The banner "--------------- <what><name><after> (1) -----------------" and the listing of
// the object as one block of standard output, so that the lines of other connections stay
// outside it.
void ListObject(DICOMObject* object, const char* what, const char* name = "",
                const char* after = "") {
    char banner[BannerSize];
    std::snprintf(banner, sizeof banner, "--------------- %s%s%s (%d) -----------------\n", what,
                  name, after, BannerNumber);
    flockfile(stdout);
    std::fputs(banner, stdout);
    PrintObject(object);
    funlockfile(stdout);
}

// The state of one connection: the client's association, the association to the server and the
// messages under way.
class GatewayHandler {
public:
    explicit GatewayHandler(const GatewayConfig& config) : Config(config) {
        Client.Budget = config.Budget;
    }
    int Run();
    // Ends both associations with an A-ABORT where they are up.
    void AbortBoth();

private:
    enum Outcome { ExchangeOver, ReadFailed, Closed };

    const GatewayConfig& Config;
    PDU_Service Client;
    PDU_Service Server;
    int ForwardPending = 1;
    // Every message of the connection is written under this abstract syntax.
    UID Syntax;
    // The latest (0000,0002) and (0000,0600) of a request.
    UID SOPClass;
    char MoveDestination[MoveDestinationSize + 1] = {};
    const char* Name = "";
    uint16_t RequestField = 0;
    bool RequestHasData = false;
    DICOMCommandObject Request;
    DICOMCommandObject Forwarded;
    DICOMCommandObject Response;
    DICOMDataObject RequestData;
    DICOMDataObject ResponseData;

    void ShowAssociation();
    bool ForwardRequest();
    bool MoveRequestElements();
    bool MoveElement(VR* vr);
    bool ReadRequestData();
    bool OpenServerSide();
    bool AwaitServer();
    Outcome HandleResponses();
    bool ForwardResponseData();
    void CloseBoth();
};

int GatewayHandler::Run() {
    Client.Connection.Tls = Config.ListenTls;
    // The client's reads tell the handler set how the connection gets on.
    if (Config.Handlers) Client.Connection.Watch = Config.Handlers->Watch(Config.Slot);
    if (!Client.AdoptSocket(Config.Connection)) return 0;
    if (Config.LogLevel >= 1) ShowAssociation();
    if (!Client.Read(&Request)) return 0;
    for (;;) {
        if (!ForwardRequest()) return 0;
        const Outcome outcome = HandleResponses();
        if (outcome == ReadFailed) return 0;
        if (outcome == Closed) return 1;
        if (!Client.Read(&Request)) return 0;
    }
}

void GatewayHandler::ShowAssociation() {
    flockfile(stdout);
    std::printf("\n\n********************************************************\n");
    DumpAAssociateRQShort(Client);
    const std::string secure = Client.Connection.SecureDescription();
    if (!secure.empty()) std::printf("TLS from the client: %s\n", secure.c_str());
    funlockfile(stdout);
}

// Sends the request read last on to the server; false when the connection ends: the request
// could not be read or not be sent.
bool GatewayHandler::ForwardRequest() {
    if (Config.LogLevel >= 1) ListObject(&Request, "command for request");
    RequestField = CommandFieldOf(Request);
    RequestHasData = HasDataSet(Request);
    if (!MoveRequestElements()) return false;
    Name = CommandName(RequestField, Name);
    const bool moving = Config.Mode == GatewayMode::Return && RequestField == CommandField::CMoveRQ;
    if (moving)
        StartReturnGateway(MoveDestination, Config.ReturnListener, Config.ForwardTls,
                           Config.ListenTls, Config.Handlers);
    if (RequestHasData && !ReadRequestData()) return false;
    if (ForwardPending) {
        if (!OpenServerSide()) return false;
        ForwardPending = 0;
    }
    // The server sends the move's storage requests to the return gateway at once: it must
    // listen by then.
    if (moving) AwaitReturnGateway();
    const int32_t sent = Server.WriteCommand(&Forwarded, Syntax);
    Forwarded.Reset();
    Progress("Forwarding %s-RQ %d\n", Name, sent);
    // A request the server did not get whole is answered by nobody: the connection ends now,
    // so that the client learns it at once instead of after the read time-out.
    const bool dataSent = sent && (!RequestHasData || Server.WriteDataSet(&RequestData, Syntax));
    RequestData.Reset();
    if (!dataSent) return false;
    if (Config.LogLevel >= 1) Progress("Waiting for %s-RSP\n", Name);
    return true;
}

bool GatewayHandler::MoveRequestElements() {
    while (VR* vr = Request.Pop())
        if (!MoveElement(vr)) return false;
    return true;
}

// Moves one element of the request into the forwarded command (group lengths are dropped),
// noting the SOP class and the move destination; false when memory ran out.
bool GatewayHandler::MoveElement(VR* vr) {
    if (vr->Element == Tag::GroupLength.Element) {
        delete vr;
        return true;
    }
    if (IsTag(vr->Group, vr->Element, Tag::AffectedSOPClassUID)) {
        SOPClass = UID();
        SOPClass.Set(vr->Data, vr->Length);
    }
    if (IsTag(vr->Group, vr->Element, Tag::MoveDestination)) {
        std::memset(MoveDestination, 0, sizeof MoveDestination);
        if (vr->Data)
            std::strncpy(MoveDestination, static_cast<const char*>(vr->Data),
                         std::min(vr->Length, MoveDestinationSize));
        if (Config.Mode == GatewayMode::Return) {
            // The server is to send the move's objects to the return gateway instead.
            delete vr;
            return PushCommandPadded(Forwarded, Tag::MoveDestination, GatewayAE,
                                     uint32_t(std::strlen(GatewayAE)), 0x00);
        }
    }
    if (Forwarded.Push(vr)) return true;
    delete vr;
    return false;
}

// A data set whose read failed is not forwarded: the server would take whatever part of it
// was decoded for the whole.
bool GatewayHandler::ReadRequestData() {
    if (!Client.Read(&RequestData)) return false;
    const bool store = RequestField == CommandField::CStoreRQ;
    if (Config.LogLevel >= (store ? 4 : 2)) ListObject(&RequestData, "data for ", Name, " request");
    if (Config.Mode == GatewayMode::NormaliseAll ||
        (Config.Mode == GatewayMode::NormaliseStores && store))
        NormalizePatientID(&RequestData);
    return true;
}

// Opens the association to the server with the client's AE titles.
bool GatewayHandler::OpenServerSide() {
    char calling[17];
    char called[17];
    Client.GetCallingAE(calling);
    Client.GetCalledAE(called);
    UID syntaxes[std::size(PrintSyntaxes)];
    size_t count = 0;
    if (Config.Mode == GatewayMode::Print) {
        for (const char* syntax : PrintSyntaxes)
            syntaxes[count++].Set(syntax);
        Syntax.Set(PrintManagementMeta);
    } else {
        // Without a SOP class nothing is proposed, and the connection fails as if refused.
        if (SOPClass.Length) syntaxes[count++] = SOPClass;
        Syntax = SOPClass;
    }
    if (OpenAssociation(Server, Config.Host, Config.Port, calling, called, syntaxes, count,
                        Config.ForwardTls)) {
        const std::string secure = Server.Connection.SecureDescription();
        if (Config.LogLevel >= 1 && !secure.empty())
            std::printf("TLS to the server: %s\n", secure.c_str());
        return true;
    }
    DumpAAssociateRQ(Server);
    ReportRejection(Server);
    return false;
}

// Waits for the server's next message while watching the client. A client that leaves ends
// the handler at once, and the server's association with an A-ABORT; a server silent for the
// whole read time-out ends both associations so.
bool GatewayHandler::AwaitServer() {
    if (Server.InputCount > 0) return true;
    const int32_t ready = Server.Connection.AwaitReadableWatching(Client.Connection);
    if (ready > 0) return true;
    Server.Abort();
    if (ready < 0)
        Client.Abort();
    else
        Client.Connection.Close();
    return false;
}

GatewayHandler::Outcome GatewayHandler::HandleResponses() {
    for (;;) {
        if (!AwaitServer() || !Server.Read(&Response)) return ReadFailed;
        if (Config.LogLevel >= 2) ListObject(&Response, "response (command)");
        if (Config.LogLevel >= 1) Progress("Forwarding %s-RSP\n", Name);
        const uint16_t status = StatusOf(Response);
        const bool hasData = HasDataSet(Response);
        if (!IsResponseTo(Response, RequestField)) {
            Response.Reset();
            CloseBoth();
            return Closed;
        }
        Client.WriteCommand(&Response, Syntax);
        Response.Reset();
        if (status != Status::Success && status != Status::Pending) {
            CloseBoth();
            return Closed;
        }
        if (hasData && !ForwardResponseData()) {
            CloseBoth();
            return Closed;
        }
        if (RequestField >= FirstSingleResponse || status == Status::Success) return ExchangeOver;
    }
}

bool GatewayHandler::ForwardResponseData() {
    if (!Server.Read(&ResponseData)) return false;
    if (Config.LogLevel >= 3) ListObject(&ResponseData, "response (data)");
    if (Config.LogLevel >= 1) Progress("Forwarding %s-RSP data field\n", Name);
    Client.WriteDataSet(&ResponseData, Syntax);
    ResponseData.Reset();
    return true;
}

void GatewayHandler::CloseBoth() {
    Server.Close();
    Client.Close();
}

void GatewayHandler::AbortBoth() {
    for (PDU_Service* side : {&Server, &Client}) {
        if (!side->Connection.Connected) continue;
        side->Abort();
    }
}

} // namespace

// Every allocation on the way has its failure handled where it happens; should one throw all
// the same, it ends this connection and no other.
int GatewayConnection(const GatewayConfig& config) {
    GatewayHandler handler(config);
    try {
        return handler.Run();
    } catch (const std::bad_alloc&) {
        ReportBufferShortage(0);
    } catch (...) {
        ReportError(3, "Connection handler failed: association aborted", 0);
    }
    handler.AbortBoth();
    return 0;
}

void* GatewayConnectionThread(void* config) {
    GatewayConfig* own = static_cast<GatewayConfig*>(config);
    GatewayConnection(*own);
    if (own->Handlers) own->Handlers->Leave(own->Slot);
    delete own;
    return nullptr;
}
