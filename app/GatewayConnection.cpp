#include "app/GatewayConnection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/AssociationDump.h"
#include "app/Display.h"
#include "app/GatewayListener.h"
#include "app/NormalizePatientID.h"
#include "dicom/net/PDU_Service.h"

namespace {

constexpr uint16_t CommandGroup = 0x0000;
constexpr uint16_t AffectedSOPClassElement = 0x0002;
constexpr uint16_t CommandFieldElement = 0x0100;
constexpr uint16_t MoveDestinationElement = 0x0600;
constexpr uint16_t DataSetTypeElement = 0x0800;
constexpr uint16_t StatusElement = 0x0900;

constexpr uint16_t NoDataSet = 0x0101;
constexpr uint16_t Success = 0x0000;
constexpr uint16_t Pending = 0xFF00;
constexpr uint16_t CStoreRQ = 0x0001;
constexpr uint16_t CMoveRQ = 0x0021;
// Command fields from here on are the N-services and C-CANCEL: one response each.
constexpr uint16_t FirstSingleResponse = 0x0100;
constexpr int ResponseBit = 0x8000;

// The number that every banner carries.
constexpr int BannerNumber = 1;
constexpr uint32_t MoveDestinationSize = 16;
constexpr size_t BannerSize = 128;

const char* const ApplicationContext = "1.2.840.10008.3.1.1.1";
const char* const PrintManagementMeta = "1.2.840.10008.5.1.1.9";

// Proposed to the server in p mode, in this order.
const char* const PrintSyntaxes[] = {
    PrintManagementMeta,       // Basic Grayscale Print Management Meta
    "1.2.840.10008.1.1",       // Verification
    "1.2.840.10008.5.1.1.18",  // Basic Color Print Management Meta
    "1.2.840.10008.5.1.1.1",   // Basic Film Session
    "1.2.840.10008.5.1.1.2",   // Basic Film Box
    "1.2.840.10008.5.1.1.4",   // Basic Grayscale Image Box
    "1.2.840.10008.5.1.1.4.1", // Basic Color Image Box
    "1.2.840.10008.5.1.1.16",  // Printer
};

struct CommandNameEntry {
    uint16_t Field;
    const char* Name;
};

const CommandNameEntry CommandNames[] = {
    {0x0001, "CSTORE"},  {0x0010, "CGET"},    {0x0020, "CFIND"},   {0x0021, "CMOVE"},
    {0x0030, "CECHO"},   {0x0100, "NREPORT"}, {0x0110, "NGET"},    {0x0120, "NSET"},
    {0x0130, "NACTION"}, {0x0140, "NCREATE"}, {0x0150, "NDELETE"}, {0x0FFF, "CCANCEL"},
};

// The name of a request's command; a field not in the table keeps the previous name.
const char* CommandName(uint16_t field, const char* previous) {
    for (const CommandNameEntry& entry : CommandNames)
        if (entry.Field == field) return entry.Name;
    return previous;
}

// A banner and the listing of an object as one block of standard output, so that the lines of
// other connections stay outside it.
void ListObject(const char* banner, DICOMObject* object) {
    flockfile(stdout);
    std::fputs(banner, stdout);
    PrintObject(object);
    funlockfile(stdout);
}

// The state of one connection: the client's association, the association to the server and the
// messages under way.
class GatewayHandler {
public:
    explicit GatewayHandler(const GatewayConfig& config) : Config(config) {}
    int Run();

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
    uint16_t RequestDataSetType = 0;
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
    Outcome HandleResponses();
    bool ForwardResponseData();
    void CloseBoth();
};

int GatewayHandler::Run() {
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
    funlockfile(stdout);
}

// Sends the request read last on to the server; false when the connection ends: the request
// could not be read or not be sent.
bool GatewayHandler::ForwardRequest() {
    if (Config.LogLevel >= 1) {
        char banner[BannerSize];
        std::snprintf(banner, sizeof banner,
                      "--------------- command for request (%d) -----------------\n", BannerNumber);
        ListObject(banner, &Request);
    }
    RequestField = Request.GetUINT16(CommandGroup, CommandFieldElement);
    RequestDataSetType = Request.GetUINT16(CommandGroup, DataSetTypeElement);
    if (!MoveRequestElements()) return false;
    Name = CommandName(RequestField, Name);
    const bool moving = IsReturnMode(Config.Mode) && RequestField == CMoveRQ;
    if (moving) StartReturnGateway(MoveDestination);
    const bool hasData = RequestDataSetType != NoDataSet;
    if (hasData && !ReadRequestData()) return false;
    if (ForwardPending) {
        if (!OpenServerSide()) return false;
        ForwardPending = 0;
    }
    // The server sends the move's storage requests to the return gateway at once: it must
    // listen by then.
    if (moving) AwaitReturnGateway();
    const int32_t sent = Server.WriteCommand(&Forwarded, Syntax);
    Forwarded.Reset();
    std::fprintf(stderr, "Forwarding %s-RQ %d\n", Name, sent);
    // A request the server did not get whole is answered by nobody: the connection ends now,
    // so that the client learns it at once instead of after the read time-out.
    const bool dataSent = sent && (!hasData || Server.WriteDataSet(&RequestData, Syntax));
    RequestData.Reset();
    if (!dataSent) return false;
    if (Config.LogLevel >= 1) std::fprintf(stderr, "Waiting for %s-RSP\n", Name);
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
    if (vr->Element == 0x0000) {
        delete vr;
        return true;
    }
    if (vr->Group == CommandGroup && vr->Element == AffectedSOPClassElement) {
        SOPClass = UID();
        SOPClass.Set(vr->Data, vr->Length);
    }
    if (vr->Group == CommandGroup && vr->Element == MoveDestinationElement) {
        std::memset(MoveDestination, 0, sizeof MoveDestination);
        if (vr->Data)
            std::strncpy(MoveDestination, static_cast<const char*>(vr->Data),
                         std::min(vr->Length, MoveDestinationSize));
        if (IsReturnMode(Config.Mode)) {
            const uint32_t length = uint32_t(std::strlen(GatewayAE));
            VR* redirected = new (std::nothrow) VR(CommandGroup, MoveDestinationElement, length, 1);
            if (!redirected || !redirected->Data) {
                delete redirected;
                delete vr;
                return false;
            }
            std::memcpy(redirected->Data, GatewayAE, length);
            delete vr;
            vr = redirected;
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
    const bool store = RequestField == CStoreRQ;
    if (Config.LogLevel >= (store ? 4 : 2)) {
        char banner[BannerSize];
        std::snprintf(banner, sizeof banner,
                      "--------------- data for %s request (%d) -----------------\n", Name,
                      BannerNumber);
        ListObject(banner, &RequestData);
    }
    if (Config.Mode == 'f' || (Config.Mode == 'F' && store)) NormalizePatientID(&RequestData);
    return true;
}

// Opens the association to the server with the client's AE titles.
bool GatewayHandler::OpenServerSide() {
    char calling[17];
    char called[17];
    Client.GetCallingAE(calling);
    Client.GetCalledAE(called);
    Server.ResetProposedSyntaxes();
    Server.SetCallingAE(calling);
    Server.SetCalledAE(called);
    Server.SetApplicationContext(UID(ApplicationContext));
    if (IsPrintMode(Config.Mode)) {
        for (const char* syntax : PrintSyntaxes)
            Server.ProposeAbstractSyntax(UID(syntax));
        Syntax.Set(PrintManagementMeta);
    } else {
        // Without a SOP class nothing is proposed, and the connection fails as if refused.
        if (SOPClass.Length) Server.ProposeAbstractSyntax(SOPClass);
        Syntax = SOPClass;
    }
    if (Server.Connect(Config.Host, Config.Port)) return true;
    DumpAAssociateRQ(Server);
    std::fprintf(stderr, "AAssociateRJ: %d, %d, %d\n", Server.AAssociateRJ::Result,
                 Server.AAssociateRJ::Source, Server.AAssociateRJ::Reason);
    return false;
}

GatewayHandler::Outcome GatewayHandler::HandleResponses() {
    for (;;) {
        if (!Server.Read(&Response)) return ReadFailed;
        if (Config.LogLevel >= 2) {
            char banner[BannerSize];
            std::snprintf(banner, sizeof banner,
                          "--------------- response (command) (%d) -----------------\n",
                          BannerNumber);
            ListObject(banner, &Response);
        }
        if (Config.LogLevel >= 1) std::fprintf(stderr, "Forwarding %s-RSP\n", Name);
        const uint16_t field = Response.GetUINT16(CommandGroup, CommandFieldElement);
        const uint16_t status = Response.GetUINT16(CommandGroup, StatusElement);
        const uint16_t dataSetType = Response.GetUINT16(CommandGroup, DataSetTypeElement);
        if (field != RequestField + ResponseBit) {
            Response.Reset();
            CloseBoth();
            return Closed;
        }
        Client.WriteCommand(&Response, Syntax);
        Response.Reset();
        if (status != Success && status != Pending) {
            CloseBoth();
            return Closed;
        }
        if (dataSetType != NoDataSet && !ForwardResponseData()) {
            CloseBoth();
            return Closed;
        }
        if (RequestField >= FirstSingleResponse || status == Success) return ExchangeOver;
    }
}

bool GatewayHandler::ForwardResponseData() {
    if (!Server.Read(&ResponseData)) return false;
    if (Config.LogLevel >= 3) {
        char banner[BannerSize];
        std::snprintf(banner, sizeof banner,
                      "--------------- response (data) (%d) -----------------\n", BannerNumber);
        ListObject(banner, &ResponseData);
    }
    if (Config.LogLevel >= 1) std::fprintf(stderr, "Forwarding %s-RSP data field\n", Name);
    Client.WriteDataSet(&ResponseData, Syntax);
    ResponseData.Reset();
    return true;
}

void GatewayHandler::CloseBoth() {
    Server.Close();
    Client.Close();
}

} // namespace

int GatewayConnection(const GatewayConfig& config) {
    GatewayHandler handler(config);
    return handler.Run();
}

void* GatewayConnectionThread(void* config) {
    GatewayConfig* own = static_cast<GatewayConfig*>(config);
    GatewayConnection(*own);
    delete own;
    return nullptr;
}
