// SPDX-License-Identifier: MIT
#pragma once

// The verification client: one association to host:port with the verification SOP class, one
// C-ECHO-RQ, and the response listed element by element. text3 and text4, when not empty, travel
// in the private elements (9999,0300) and (9999,0400) of the request. The association request
// and answer are dumped on standard output.
//
// 1 when the association was established and a response was read, whatever it says; 0 when the
// association was not established (after "AAssociateRJ: result, source, reason" on standard
// error) or no response came.
int EchoClient(const char* host, const char* port, const char* text3, const char* text4);
