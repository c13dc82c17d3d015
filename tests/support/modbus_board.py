"""The tests' I/O board: a Modbus server with coils (barrier outputs) and discrete inputs (vehicle loops).

    modbus_board.py (--tcp PORT | --rtu DEVICE [--baud 9600]) [--units 1,2] [--coils 8] [--inputs 8]
                    [--log FILE] [--control PORT]

It is pymodbus's own server: Modbus TCP on 127.0.0.1:PORT (0 picks a free port), or Modbus RTU on a
serial DEVICE (8N1). Each unit id of --units has its own coils 0..N-1 and discrete inputs 0..N-1, all
off at start. A request to another unit id gets no answer at all, on TCP as on RTU, as when no device
has that address; a coil or input beyond the sizes gets the exception reply ILLEGAL DATA ADDRESS, and so
does every register, for the board has none.

Every coil write (functions 5 and 15) that the board accepts is appended to the --log file at once,
one JSON object a line, with its arrival by the wall clock and by CLOCK_MONOTONIC (time.monotonic(),
the clock of Qt's QElapsedTimer), in seconds:
    {"t": 1718000000.123456, "mono": 5123.654321, "unit": 1, "coil": 3, "value": true, "fc": 5}
A write of several coils is one line per coil, all with the same times.

The control channel is a line protocol on 127.0.0.1:--control (0 picks a free port), one answer line
for each command line, on as many connections as the test likes:
    set UNIT INPUT 0|1      -> ok            sets a discrete input
    get-input UNIT INPUT    -> 1 | 0
    get-coil UNIT COIL      -> 1 | 0         a coil's current state
    ping                    -> ok
A command it cannot do is answered "error WHAT".

Once both listen it prints "ready MODBUS CONTROL" on standard output: MODBUS the TCP port or the serial
device, CONTROL the control port. It ends on SIGTERM or SIGINT with exit status 0.
"""
import argparse
import asyncio
import json
import logging
import os
import signal
import sys
import time
import types

import serial

# pymodbus's server module imports pyserial-asyncio for its serial server, which Debian only recommends.
# Without it nothing of pymodbus.server can be imported, so the board brings the little of it the serial
# server uses: create_serial_connection() over pyserial's file descriptor.
try:
    import serial_asyncio  # noqa: F401 pylint: disable=unused-import
except ImportError:

    class _SerialTransport(asyncio.Transport):
        def __init__(self, loop, protocol, port):
            super().__init__()
            self._loop = loop
            self._protocol = protocol
            self.serial = port
            self._fd = port.fileno()
            self._pending = b""
            self._closed = False
            loop.add_reader(self._fd, self._readable)
            loop.call_soon(protocol.connection_made, self)

        def _readable(self):
            try:
                data = os.read(self._fd, 4096)
            except BlockingIOError:
                return
            except OSError as exc:
                self._lose(exc)
                return
            if data:
                self._protocol.data_received(data)

        def write(self, data):
            if self._closed:
                return
            if not self._pending:
                try:
                    data = data[os.write(self._fd, data):]
                except BlockingIOError:
                    pass
                except OSError as exc:
                    self._lose(exc)
                    return
                if data:
                    self._loop.add_writer(self._fd, self._writable)
            self._pending += data

        def _writable(self):
            try:
                self._pending = self._pending[os.write(self._fd, self._pending):]
            except BlockingIOError:
                return
            except OSError as exc:
                self._lose(exc)
                return
            if not self._pending:
                self._loop.remove_writer(self._fd)

        def get_extra_info(self, name, default=None):
            return self.serial if name == "serial" else default

        def is_closing(self):
            return self._closed

        def _lose(self, exc):
            if not self._closed:
                self._release()
                self._protocol.connection_lost(exc)

        def _release(self):
            self._closed = True
            self._loop.remove_reader(self._fd)
            self._loop.remove_writer(self._fd)
            self.serial.close()

        def close(self):
            if not self._closed:
                self._release()
                self._loop.call_soon(self._protocol.connection_lost, None)

    async def _create_serial_connection(loop, protocol_factory, url, **kwargs):
        port = serial.serial_for_url(url, **kwargs)
        transport = _SerialTransport(loop, protocol_factory(), port)
        return transport, transport._protocol  # pylint: disable=protected-access

    sys.modules["serial_asyncio"] = types.ModuleType("serial_asyncio")
    sys.modules["serial_asyncio"].create_serial_connection = _create_serial_connection

# pylint: disable=wrong-import-position
from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server import StartAsyncSerialServer, StartAsyncTcpServer
from pymodbus.transaction import ModbusRtuFramer


class _QuietCancel(logging.Filter):
    """pymodbus reports every client that disconnects as an error, and every client still connected when
    the board stops as a warning; the board's stderr keeps the real ones."""

    def filter(self, record):
        text = record.getMessage()
        return not any(ordinary in text for ordinary in ("has been canceled", "has been cancelled",
                                                          "aborting active session"))


def _block(size):
    """SIZE values from address 0, all off; pymodbus cannot make an empty block in one go."""
    block = ModbusSequentialDataBlock(0, [False])
    block.values = [False] * size
    return block


class Board(ModbusSlaveContext):
    """One unit's coils and inputs, addressed from 0, its coil writes recorded as they come."""

    def __init__(self, unit, coils, inputs, log):
        super().__init__(di=_block(inputs), co=_block(coils), hr=_block(0), ir=_block(0), zero_mode=True)
        self.unit = unit
        self.log = log

    def setValues(self, fc_as_hex, address, values):
        if fc_as_hex in (5, 15) and self.log:
            wall, mono = time.time(), time.monotonic()
            for offset, value in enumerate(values):
                self.log.write(json.dumps({"t": wall, "mono": mono, "unit": self.unit,
                                           "coil": address + offset, "value": bool(value),
                                           "fc": fc_as_hex}) + "\n")
            self.log.flush()
        super().setValues(fc_as_hex, address, values)


def control_answer(boards, line):
    words = line.split()
    if words == ["ping"]:
        return "ok"
    try:
        command, unit, address = words[0], int(words[1]), int(words[2])
    except (IndexError, ValueError):
        return "error expected: set UNIT INPUT 0|1, get-input UNIT INPUT, get-coil UNIT COIL"
    board = boards.get(unit)
    if board is None:
        return f"error no unit {unit}"
    block = board.store["c" if command == "get-coil" else "d"]
    if not block.validate(address, 1):
        return f"error no such address {address}"
    if command == "set" and len(words) == 4 and words[3] in ("0", "1"):
        block.setValues(address, [words[3] == "1"])
        return "ok"
    if command in ("get-input", "get-coil") and len(words) == 3:
        return "1" if block.getValues(address, 1)[0] else "0"
    return f"error cannot do: {line.strip()}"


async def main():
    parser = argparse.ArgumentParser()
    link = parser.add_mutually_exclusive_group(required=True)
    link.add_argument("--tcp", type=int)
    link.add_argument("--rtu")
    parser.add_argument("--baud", type=int, default=9600)
    parser.add_argument("--units", default="1")
    parser.add_argument("--coils", type=int, default=8)
    parser.add_argument("--inputs", type=int, default=8)
    parser.add_argument("--log")
    parser.add_argument("--control", type=int, default=0)
    args = parser.parse_args()

    logging.basicConfig(stream=sys.stderr, level=logging.WARNING)
    # An exception reply is one of the board's ordinary answers, not an error of the board.
    logging.getLogger("pymodbus.pdu").setLevel(logging.CRITICAL)
    for handler in logging.getLogger().handlers:
        handler.addFilter(_QuietCancel())

    log = open(args.log, "a", encoding="utf-8") if args.log else None  # pylint: disable=consider-using-with
    boards = {unit: Board(unit, args.coils, args.inputs, log)
              for unit in (int(u) for u in args.units.split(","))}
    context = ModbusServerContext(slaves=boards, single=False)

    if args.tcp is not None:
        # Reusing the address lets a restarted board listen on its old port at once, while the
        # connections the old one closed are still in TIME_WAIT.
        server = await StartAsyncTcpServer(context, address=("127.0.0.1", args.tcp), allow_reuse_address=True,
                                           defer_start=True)
        serving = asyncio.create_task(server.serve_forever())
        await asyncio.wait([server.serving, serving], return_when=asyncio.FIRST_COMPLETED)
        if serving.done():
            serving.result()  # raises the reason it could not listen
        where = str(server.server.sockets[0].getsockname()[1])
    else:
        server = await StartAsyncSerialServer(context, framer=ModbusRtuFramer, port=args.rtu, baudrate=args.baud,
                                              bytesize=8, parity="N", stopbits=1, defer_start=True)
        await server.start()
        if server.transport is None:  # pymodbus only logs a port it could not open at debug level
            sys.exit(f"modbus_board: cannot open {args.rtu}")
        serving = None
        where = args.rtu

    async def control(reader, writer):
        try:
            while line := await reader.readline():
                writer.write((control_answer(boards, line.decode(errors="replace")) + "\n").encode())
                await writer.drain()
        except ConnectionError:
            pass
        finally:
            writer.close()

    control_server = await asyncio.start_server(control, "127.0.0.1", args.control)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    print(f"ready {where} {control_server.sockets[0].getsockname()[1]}", flush=True)

    await stop.wait()
    control_server.close()
    await server.shutdown()
    if serving:
        serving.cancel()
    if log:
        log.close()


if __name__ == "__main__":
    asyncio.run(main())
