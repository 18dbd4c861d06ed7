#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# DICOM over TLS with DCMTK's TLS tools, on certificates made by openssl here (valid for a
# day): every client mode against a DCMTK TLS server (the query and the retrieve client reach
# dcmqrscp, which speaks no TLS, through the gateway bridging TLS to plain TCP); every server
# mode with DCMTK TLS clients; the gateway bridging plain to TLS, TLS to plain and TLS to TLS
# with the stored copy equal to the sent file, and its log of the TLS sessions; and the
# refusals (a client certificate of an untrusted CA, an expired one, a key that does not match
# its certificate, TLS 1.1 only, a plain client at a TLS port, a TLS client at a plain port),
# each with its message, the next good client served; findscu +tls through the gateway; and the
# settings' effects: trusted certificates from a hashed folder, --tls-verify if-present and
# ignore, the suites of the two profiles.
#
# usage: bash test_tls.sh <dicom-binary> <source-dir>

dicom=$(realpath "$1")
source_dir=$(realpath "$2")
source "$source_dir/tests/integration/lib.sh"
enter_work

# --- certificates: a CA, a server and a client signed by it, a client of another CA, an
# expired client certificate, a key whose password is in a file.
tls_ca ca
tls_ca rogue-ca
tls_certificate server ca 1
tls_certificate client ca 1
tls_certificate rogue rogue-ca 1
tls_certificate expired ca -1
echo 'secret words' > password.txt
openssl pkey -in client.key -aes256 -passout file:password.txt -out locked.key 2> /dev/null
[ -s locked.key ] && [ -s expired.pem ] || skip "openssl could not make the certificates"

ours_srv=(--tls --tls-key server.key --tls-cert server.pem --tls-ca-file ca.pem)
ours_cli=(--tls --tls-key client.key --tls-cert client.pem --tls-ca-file ca.pem)
their_srv=(+tls server.key server.pem +cf ca.pem)
their_cli=(+tls client.key client.pem +cf ca.pem)

make_secondary_capture image TLS1 1.2.826.0.1.3680043.9.7.26.1 1 1 4096 /dev/urandom

# received DIR: the one file storescp wrote into DIR equals image.dcm in its elements.
received() {
    local files=("$1"/*)
    [ ${#files[@]} -eq 1 ] && [ -f "${files[0]}" ] &&
        diff <(elements image.dcm) <(elements "${files[0]}") > /dev/null
}

# start_storescp NAME PORT OPTIONS...: storescp into folder NAME on PORT; its pid in $last_pid.
start_storescp() {
    local name=$1 port=$2
    shift 2
    mkdir -p "$name"
    start_bg storescp "$@" -od "$name" "$port" > "$name.log" 2>&1
    wait_listening "$port"
}

# --- client modes against storescp +tls ------------------------------------------------------
tls_port=$(free_port)
start_storescp direct "$tls_port" "${their_srv[@]}"
storescp_pid=$last_pid

timeout 60 "$dicom" "${ours_cli[@]}" -e 127.0.0.1 "$tls_port" > echo.out 2> echo.err
status=$?
check "-e over TLS: the C-ECHO answered, exit code 1" \
    holds '[ "$status" -eq 1 ] && grep -q "Status) 0" echo.out'

timeout 60 "$dicom" "${ours_cli[@]}" -t image.dcm 127.0.0.1 "$tls_port" > store.out 2> store.err
check "-t over TLS: storescp +tls stored a copy equal to the file" received direct

timeout 60 "$dicom" --tls --tls-key locked.key --tls-key-password-file password.txt \
    --tls-cert client.pem --tls-ca-file ca.pem -e 127.0.0.1 "$tls_port" > locked.out 2>&1
check "a key locked by a password from its file" grep -q 'Status) 0' locked.out

# Refusals of our client: the cause named, no association, the mode's own failure after it.
refused_client() { # DESCRIPTION EXPECTED-TEXT OPTIONS...
    local description=$1 expected=$2
    shift 2
    timeout 60 "$dicom" "$@" -e 127.0.0.1 "$tls_port" > refused.out 2>&1
    local status=$?
    check "our client refused, $description" \
        holds '[ "$status" -eq 0 ] && grep -q "$expected" refused.out && grep -q AAssociateRJ refused.out'
}
refused_client "a server certificate of a CA not trusted" \
    "TLS handshake with 127.0.0.1 failed: the certificate does not verify" \
    --tls --tls-key client.key --tls-cert client.pem --tls-ca-file rogue-ca.pem
refused_client "a key that does not match its certificate" \
    "the TLS key client.key does not match the certificate server.pem" \
    --tls --tls-key client.key --tls-cert server.pem --tls-ca-file ca.pem
refused_client "a locked key without its password file" \
    "cannot read the TLS key locked.key: it is locked by a password (--tls-key-password-file)" \
    --tls --tls-key locked.key --tls-cert client.pem --tls-ca-file ca.pem
refused_client "a key file that cannot be read" \
    "cannot read the TLS key missing.key: No such file or directory" \
    --tls --tls-key missing.key --tls-cert client.pem --tls-ca-file ca.pem
# In TLS 1.3 storescp judges the missing certificate after our handshake is done and our request
# is on its way; its alert can be lost to the reset of its close, and then our client names the
# request for a certificate instead.
refused_client "no client certificate where the server requires one" \
    "TLS with 127.0.0.1 broken: .*certificate" --tls --tls-ca-file ca.pem
timeout 60 echoscu "${their_cli[@]}" 127.0.0.1 "$tls_port" > after.log 2>&1
check "storescp +tls still serves after our refused clients" [ $? -eq 0 ]
mkdir trusted
cp ca.pem trusted/
openssl rehash trusted 2> /dev/null
timeout 60 "$dicom" --tls --tls-key client.key --tls-cert client.pem --tls-ca-dir trusted \
    -e 127.0.0.1 "$tls_port" > ca-dir.out 2>&1
check "the trusted certificates from a hashed folder" grep -q 'Status) 0' ca-dir.out
stop_bg "$storescp_pid"

# A server whose certificate our client cannot verify: served only when told to ignore it.
rogue_port=$(free_port)
start_storescp rogue-server "$rogue_port" +tls rogue.key rogue.pem +cf ca.pem
rogue_pid=$last_pid
timeout 60 "$dicom" "${ours_cli[@]}" --tls-verify ignore -e 127.0.0.1 "$rogue_port" \
    > ignore.out 2>&1
check "our client with --tls-verify ignore takes a server certificate of an untrusted CA" \
    grep -q 'Status) 0' ignore.out
stop_bg "$rogue_pid"

# A server that speaks TLS 1.1 only: our client offers nothing older than TLS 1.2.
old_port=$(free_port)
start_bg openssl s_server -quiet -accept "$old_port" -tls1_1 -cipher 'DEFAULT@SECLEVEL=0' \
    -key server.key -cert server.pem > s_server.log 2>&1 < /dev/null
old_pid=$last_pid
wait_listening "$old_port"
timeout 60 "$dicom" "${ours_cli[@]}" -e 127.0.0.1 "$old_port" > tls11.out 2>&1
status=$?
check "our client refuses a server of TLS 1.1 only: the cause, no association" \
    holds '[ "$status" -eq 0 ] && grep -q AAssociateRJ tls11.out &&
        grep -q "TLS handshake with 127.0.0.1 failed: .*protocol version" tls11.out'
stop_bg "$old_pid"

plain_port=$(free_port)
start_storescp plain "$plain_port"
plain_pid=$last_pid
timeout 60 "$dicom" "${ours_cli[@]}" -e 127.0.0.1 "$plain_port" > tls-at-plain.out 2>&1
check "our TLS client at a plain port: the handshake fails, no association" \
    holds 'grep -q "TLS handshake with 127.0.0.1 failed" tls-at-plain.out &&
        grep -q AAssociateRJ tls-at-plain.out'
timeout 60 echoscu 127.0.0.1 "$plain_port" > plain-after.log 2>&1
check "the plain storescp serves the next client" [ $? -eq 0 ]

# --- the gateway: plain to TLS, TLS to plain, TLS to TLS ----------------------------------------
# bridge NAME GATEWAY-TLS STORESCU-TLS STORESCP-TLS: storescu to the gateway to storescp.
bridge() {
    local name=$1 gw_tls=$2 cli_tls=$3 srv_tls=$4 server gateway
    server=$(free_port)
    gateway=$(free_port)
    local srv=() cli=()
    [ "$srv_tls" = yes ] && srv=("${their_srv[@]}")
    [ "$cli_tls" = yes ] && cli=("${their_cli[@]}")
    start_storescp "$name" "$server" "${srv[@]}"
    local server_pid=$last_pid
    # shellcheck disable=SC2086
    start_bg "$dicom" $gw_tls --tls-key server.key --tls-cert server.pem --tls-ca-file ca.pem \
        -fe "$gateway" 127.0.0.1 "$server" 1 > "$name.gw.out" 2> "$name.gw.err"
    local gateway_pid=$last_pid
    wait_listening "$gateway"
    timeout 60 storescu -xi "${cli[@]}" 127.0.0.1 "$gateway" image.dcm > "$name.storescu" 2>&1
    check "gateway $name: the stored copy equals the sent file" received "$name"
    gateway_port=$gateway
    stopping=("$gateway_pid" "$server_pid")
}
bridge plain-to-tls --tls-forward no yes
check "gateway plain-to-tls: the server side's TLS logged, nothing for the plain client" \
    holds 'grep -q "^TLS to the server: TLSv1\.[23], peer CN=server$" plain-to-tls.gw.out &&
        ! grep -q "TLS from" plain-to-tls.gw.out'
stop_bg "${stopping[0]}"
stop_bg "${stopping[1]}"

bridge tls-to-plain --tls-listen yes no
check "gateway tls-to-plain: the client's TLS logged" \
    grep -q '^TLS from the client: TLSv1\.[23], peer CN=client$' tls-to-plain.gw.out
# The query and the retrieve client over TLS, through this gateway, to dcmqrscp.
stop_bg "${stopping[1]}"
tls_gateway=$gateway_port
tls_gateway_pid=${stopping[0]}

bridge tls-to-tls --tls yes yes
check "gateway tls-to-tls: both sides logged" \
    holds 'grep -q "^TLS from the client" tls-to-tls.gw.out &&
        grep -q "^TLS to the server" tls-to-tls.gw.out'
# A plain client at the gateway's TLS port, then a good one.
timeout 60 echoscu 127.0.0.1 "$gateway_port" > gw-plain.log 2>&1
timeout 60 echoscu "${their_cli[@]}" 127.0.0.1 "$gateway_port" > gw-next.log 2>&1
status=$?
check "the TLS gateway refuses a plain client with the cause and serves the next" \
    holds '[ "$status" -eq 0 ] &&
        grep -q "TLS handshake with 127.0.0.1 failed: wrong version number" tls-to-tls.gw.out'
stop_bg "${stopping[0]}"
stop_bg "${stopping[1]}"

# --- -f and -m over TLS to the gateway before dcmqrscp ---------------------------------------------
qr_port=$(free_port)
dest_port=$(free_port)
mkdir db moved
dcmqrscp_config "$qr_port" "$work/db" 8 "dest = (DEST, 127.0.0.1, $dest_port)" > qr.cfg
start_bg dcmqrscp -c qr.cfg > dcmqrscp.log 2>&1
wait_listening "$qr_port"
timeout 60 storescu -aec QRSCP 127.0.0.1 "$qr_port" image.dcm > fill.log 2>&1
stop_bg "$tls_gateway_pid"
start_bg "$dicom" --tls-listen --tls-key server.key --tls-cert server.pem --tls-ca-file ca.pem \
    -fe "$tls_gateway" 127.0.0.1 "$qr_port" 0 > qr.gw.out 2> qr.gw.err
wait_listening "$tls_gateway"
start_storescp moved "$dest_port" -aet DEST
timeout 60 "$dicom" "${ours_cli[@]}" -l:FINDER -r:QRSCP -f 127.0.0.1 "$tls_gateway" STUDY TLS1 \
    > find.out 2> find.err
status=$?
check "-f over TLS: dcmqrscp's study found, exit code 1" \
    holds '[ "$status" -eq 1 ] && grep -q 1.2.826.0.1.3680043.9.7.26.1 find.out'
timeout 60 "$dicom" "${ours_cli[@]}" -l:DEST -r:QRSCP -m 127.0.0.1 "$tls_gateway" STUDY TLS1 \
    > move.out 2> move.err
status=$?
check "-m over TLS: the move completes, exit code 1" \
    holds '[ "$status" -eq 1 ] && grep -q "C-Move 1 Complete" move.err'
timeout 60 findscu -S -k QueryRetrieveLevel=STUDY -k StudyInstanceUID -aec QRSCP \
    "${their_cli[@]}" 127.0.0.1 "$tls_gateway" > findscu.log 2>&1
check "findscu +tls through the gateway finds dcmqrscp's study" \
    grep -q '1.2.826.0.1.3680043.9.7.26.1' findscu.log

# --- our servers with DCMTK TLS clients ------------------------------------------------------------
# serve NAME OPTIONS...: one of our servers over TLS on a port of its own, in $port.
serve() {
    local name=$1
    shift
    port=$(free_port)
    start_bg "$dicom" "${ours_srv[@]}" "$@" "$port" > "$name.out" 2> "$name.err"
    server_pid=$last_pid
    wait_listening "$port"
}
# dicom -se releases the association itself after its answer, which echoscu takes for a failed
# release: the server is judged by the response echoscu received.
serve echo-once -1 -se
timeout 60 echoscu -v "${their_cli[@]}" 127.0.0.1 "$port" > se.log 2>&1
check "-se -1 over TLS answers echoscu +tls" grep -q 'Received Echo Response (Success)' se.log
stop_bg "$server_pid"

serve storage -ss
timeout 60 storescu -xi "${their_cli[@]}" 127.0.0.1 "$port" image.dcm image.dcm > ss.log 2>&1
check "-ss over TLS takes storescu +tls's files" [ $? -eq 0 ]
stop_bg "$server_pid"

serve echo-loop -se
timeout 60 echoscu 127.0.0.1 "$port" > se-plain.log 2>&1
timeout 60 echoscu -v "${their_cli[@]}" 127.0.0.1 "$port" > se-next.log 2>&1
check "-se in a loop over TLS: a plain client refused, the next served" \
    holds 'grep -q "Received Echo Response (Success)" se-next.log &&
        grep -q "TLS handshake with 127.0.0.1 failed" echo-loop.out'
stop_bg "$server_pid"

serve store-echo -sc
timeout 60 echoscu "${their_cli[@]}" 127.0.0.1 "$port" > sc-echo.log 2>&1
status=$?
timeout 60 storescu -xi "${their_cli[@]}" 127.0.0.1 "$port" image.dcm > sc-store.log 2>&1
check "-sc over TLS answers echoscu +tls and storescu +tls" [ "$status" -eq 0 -a $? -eq 0 ]

# Refusals at our server, each followed by a good client that is served.
refused_at_server() { # DESCRIPTION EXPECTED-TEXT COMMAND...
    local description=$1 expected=$2
    shift 2
    timeout 60 "$@" > refusal.log 2>&1 < /dev/null
    timeout 60 echoscu "${their_cli[@]}" 127.0.0.1 "$port" > good.log 2>&1
    local status=$?
    check "our server refuses $description with its cause and serves the next" \
        holds '[ "$status" -eq 0 ] && grep -q "$expected" store-echo.out'
}
refused_at_server "a client certificate of an untrusted CA" \
    "failed: the certificate does not verify: unable to get local issuer certificate" \
    echoscu +tls rogue.key rogue.pem +cf ca.pem 127.0.0.1 "$port"
refused_at_server "an expired client certificate" \
    "failed: the certificate does not verify: certificate has expired" \
    echoscu +tls expired.key expired.pem +cf ca.pem 127.0.0.1 "$port"
refused_at_server "a client offering TLS 1.1 only" \
    "failed: unsupported protocol" \
    openssl s_client -tls1_1 -cipher 'DEFAULT@SECLEVEL=0' -connect "127.0.0.1:$port"
refused_at_server "a plain client" "failed: wrong version number" echoscu 127.0.0.1 "$port"
stop_bg "$server_pid"

# suite OPENSSL-OPTIONS...: the suite that openssl s_client negotiates with our server on $port,
# or nothing.
suite() {
    openssl s_client "$@" -cert client.pem -key client.key -CAfile ca.pem \
        -connect "127.0.0.1:$port" < /dev/null 2> /dev/null |
        sed -n 's/^New, .*, Cipher is //p' | grep -vx '(NONE)'
}

# --tls-verify at a server: if-present serves a client without a certificate but refuses one
# that does not verify; ignore serves both.
serve if-present --tls-verify if-present -sc
timeout 60 "$dicom" --tls --tls-ca-file ca.pem -e 127.0.0.1 "$port" > bare.out 2>&1
check "-sc --tls-verify if-present serves a client without a certificate" grep -q 'Status) 0' bare.out
timeout 60 echoscu +tls rogue.key rogue.pem +cf ca.pem 127.0.0.1 "$port" > rogue.log 2>&1
check "-sc --tls-verify if-present refuses a certificate of an untrusted CA" \
    grep -q 'failed: the certificate does not verify' if-present.out
check "the default profile: TLS 1.3 in AES-128-GCM first" [ "$(suite -tls1_3)" = TLS_AES_128_GCM_SHA256 ]
check "the default profile: TLS 1.2 in AES-128-GCM when offered" \
    [ "$(suite -tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256)" = ECDHE-RSA-AES128-GCM-SHA256 ]
stop_bg "$server_pid"
serve ignore --tls-verify ignore -sc
timeout 60 echoscu +tls rogue.key rogue.pem +cf ca.pem 127.0.0.1 "$port" > rogue.log 2>&1
check "-sc --tls-verify ignore serves a certificate of an untrusted CA" [ $? -eq 0 ]
stop_bg "$server_pid"

# The extended profile: AES-256-GCM only, in TLS 1.3 and in TLS 1.2.
serve extended --tls-profile bcp195-ex -sc
check "bcp195-ex: TLS 1.3 in AES-256-GCM" [ "$(suite -tls1_3)" = TLS_AES_256_GCM_SHA384 ]
check "bcp195-ex: TLS 1.2 in AES-256-GCM" [ "$(suite -tls1_2)" = ECDHE-RSA-AES256-GCM-SHA384 ]
check "bcp195-ex: TLS 1.2 offering AES-128-GCM only is refused" \
    [ -z "$(suite -tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256)" ]
stop_bg "$server_pid"

timeout 60 "$dicom" --tls --tls-key client.key --tls-cert server.pem -sc "$(free_port)" \
    > mismatch.out 2> mismatch.err
status=$?
check "a server whose key does not match its certificate does not start: the cause, exit code 1" \
    holds '[ "$status" -eq 1 ] && grep -q "does not match the certificate server.pem" mismatch.err'

finish
