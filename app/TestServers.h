// SPDX-License-Identifier: MIT
#pragma once

// The test servers: acceptors on the port in Port that answer with minimal fixed responses and
// keep nothing. Every proposed abstract syntax is accepted with implicit VR little endian.

#include <cstdint>

// Set by a server that could not bind or listen on Port, after it reported that with the
// system's reason on standard error ("unable to listen on port 104: Permission denied"). The
// command line then ends the process with exit code 1 instead of serving on.
extern int32_t ServerListenFailed;

// One association: the first message, whatever it is, is answered as a C-ECHO-RSP built from
// its own elements, each of which is listed on standard error. 1 when an association was
// established and served, 0 when none was.
int EchoServer();

// One association of C-STORE-RQs, each answered with status 0 and its data set thrown away;
// any other command ends the association without a response. 1 when no association was
// established, 0 when one ended.
int StorageServer();

// One association of C-STORE-RQs and C-ECHO-RQs; other commands get no response. 1 when no
// association was established, 0 when one ended.
int StoreEchoServer();

// The same on a connection accepted elsewhere, whose descriptor it takes over. 1 when no
// association was established on it, 0 when one ended.
int StoreEchoConnection(int socket);

// Serves the connections to Port with StoreEchoConnection, one at a time in order of arrival,
// until accepting fails. Returns 0.
int StoreEchoListener();

// Thread routine: deletes the DICOMDataObject it is given (it owns it) and ends with 1.
void* DiscardObjectThread(void* object);
