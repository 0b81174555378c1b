"""Records the ICMP echo requests that reach one interface of a namespace the test made, as
JSON lines with the destination and the ICMP bytes, until it is terminated."""
import json
import socket
import sys

interface, out = sys.argv[1], sys.argv[2]
ETH_P_IP = 0x0800
sniffer = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_IP))
sniffer.bind((interface, 0))
with open(out, "a", buffering=1) as log:
    while True:
        frame = sniffer.recv(65535)
        ip = frame[14:]
        header = (ip[0] & 0x0F) * 4
        if ip[9] != 1 or ip[header] != 8:  # ICMP echo requests only
            continue
        log.write(json.dumps({"dst": socket.inet_ntoa(ip[16:20]), "ttl": ip[8],
                              "icmp": ip[header:].hex()}) + "\n")
