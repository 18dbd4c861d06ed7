// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "DimseBytes.h"
#include "PDUBytes.h"
#include "PeerLink.h"
#include "dicom/dimse/CommandReaders.h"
#include "dicom/object/UID.h"

// The function scripts of the peers of the clients: the association accepted, a request of a
// command and a data set read, the replies sent, the release answered; and the DIMSE-level
// steps of a function script on the library's side of an association.

// Reads the next command into command; true when one came with the command field.
inline bool ExpectCommand(PDU_Service& service, uint16_t field, DICOMCommandObject& command) {
    return service.Read(&command) == 1 && CommandFieldOf(command) == field;
}

// Answers under the abstract syntax with a response of the command field and status that
// responds to message ID respondedTo: no SOP class, no data set.
inline bool Answer(PDU_Service& service, const char* abstractSyntax, uint16_t field,
                   uint16_t status, uint16_t respondedTo = 1) {
    DICOMCommandObject response;
    PushResponse(response, nullptr, field, respondedTo, DataSetType::NoDataSet, status);
    return service.WriteCommand(&response, UID(abstractSyntax)) == 1;
}

// What the peer of a client sends after the request: a command or a data set on the context of
// the request, raw bytes, or the end of the connection.
struct Reply {
    enum Kind { Command, DataSet, Raw, Close };
    Kind What;
    Bytes Data;
};

inline const auto CommandReply = [](Bytes data) { return Reply{Reply::Command, std::move(data)}; };
inline const auto DataSetReply = [](Bytes data) { return Reply{Reply::DataSet, std::move(data)}; };
inline const auto RawReply = [](Bytes data) { return Reply{Reply::Raw, std::move(data)}; };
inline const auto CloseReply = [] { return Reply{Reply::Close, {}}; };

// What the peer of a client saw of the association and the request.
struct Seen {
    std::string CallingAE;
    std::string CalledAE;
    // The proposed abstract syntaxes in order, each with its transfer syntaxes joined by '|'.
    std::vector<std::string> Proposed;
    uint8_t Context = 0;
    Message Command;
    Message DataSet;
    bool Released = false;
};

// On an established association: reads a request of a command and a data set, sends the
// replies on seen.Context and then answers the release (also a release that came instead of
// the request).
inline void ServeRequest(PeerLink& link, Seen& seen, const std::vector<Reply>& replies) {
    seen.Command = link.ReadMessage();
    if (!seen.Command.Complete) {
        // Nothing sent: the client went straight to the release.
        seen.Released = seen.Command.Other == ReleaseRQPDU && link.Send(ReleaseRPPDU);
        return;
    }
    seen.DataSet = link.ReadMessage();
    for (const Reply& reply : replies) {
        if (reply.What == Reply::Command) link.SendCommand(seen.Context, reply.Data);
        if (reply.What == Reply::DataSet) link.SendDataSet(seen.Context, reply.Data);
        if (reply.What == Reply::Raw) link.Send(reply.Data);
        if (reply.What == Reply::Close) link.Close();
    }
    seen.Released = link.AnswerRelease();
}

// A peer that accepts the association, reads a request of a command and a data set sent under
// abstractSyntax, sends the replies and then answers the release.
inline std::function<void(PeerLink&)> ClientPeer(Seen& seen, const char* abstractSyntax,
                                                 std::vector<Reply> replies) {
    return [&seen, abstractSyntax, replies](PeerLink& link) {
        if (!link.Accept()) return;
        PDU_Service& rq = link.Acceptor;
        seen.CallingAE = rq.RQCallingAE;
        seen.CalledAE = rq.RQCalledAE;
        for (uint32_t i = 0; i < rq.RQPresentationContexts.Count; ++i) {
            PresentationContext* context = rq.RQPresentationContexts.Get(i);
            std::string proposal = context->AbsSyntax.Value.Text;
            for (uint32_t t = 0; t < context->TrnSyntax.Count; ++t)
                proposal += std::string("|") + context->TrnSyntax.Get(t).Value.Text;
            seen.Proposed.push_back(proposal);
        }
        seen.Context = link.ContextFor(abstractSyntax);
        ServeRequest(link, seen, replies);
    };
}

// A peer that reads the association request and answers it with the bytes given.
inline std::function<void(PeerLink&)> AnsweringPeer(Bytes answer) {
    return [answer](PeerLink& link) {
        if (!link.ReadPDU().empty()) link.Send(answer);
    };
}
