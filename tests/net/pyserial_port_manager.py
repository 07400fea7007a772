#!/usr/bin/python3
"""A device server for the tests around a peer written elsewhere: pyserial's
RFC 2217 port manager, between one TCP connection at a time on 127.0.0.1 and
a serial device (the virtual unit's pseudo-terminal).

    pyserial_port_manager.py DEVICE greet|wait

Prints the port it listens on, then serves until SIGTERM or until the device
goes. greet: the manager's own option requests go out on connecting; wait:
nothing goes out until the client has spoken, as a server that waits to be
asked.
"""

import select
import socket
import sys

import serial
import serial.rfc2217


class PtySerial(serial.Serial):
    """A pseudo-terminal has no modem lines: their ioctls fail with ENOTTY.
    The lines are left as they are and read as off."""

    def _update_dtr_state(self):
        pass

    def _update_rts_state(self):
        pass

    def _update_break_state(self):
        pass

    @property
    def cts(self):
        return False

    @property
    def dsr(self):
        return False

    @property
    def ri(self):
        return False

    @property
    def cd(self):
        return False


class Connection:
    """What the port manager writes its telnet traffic to."""

    def __init__(self, sock):
        self.sock = sock

    def write(self, data):
        self.sock.sendall(data)


def serve(line, client, greet):
    connection = Connection(client)
    manager = serial.rfc2217.PortManager(line, connection) if greet else None
    while True:
        readable, _, _ = select.select([client, line], [], [])
        if client in readable:
            data = client.recv(4096)
            if not data:
                return
            if manager is None:
                manager = serial.rfc2217.PortManager(line, connection)
            line.write(b"".join(manager.filter(data)))
        if line in readable:
            data = line.read(line.in_waiting or 1)
            # Before the client has spoken there is no one to tell.
            if data and manager is not None:
                client.sendall(b"".join(manager.escape(data)))


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("greet", "wait"):
        sys.exit(__doc__)
    line = PtySerial(sys.argv[1], 19200, timeout=0)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            serve(line, client, sys.argv[2] == "greet")
        except ConnectionError:
            pass
        except serial.SerialException:
            return  # the unit has gone
        finally:
            client.close()


if __name__ == "__main__":
    main()
