"""A plain FTP server on 127.0.0.1 for the tests: one account with full rights below --root.

Prints "LISTENING 127.0.0.1 <port>" once it accepts connections, then serves until terminated.
"""

import argparse
import logging
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", required=True, help="folder the account sees as /")
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument(
        "--max-rate",
        type=int,
        default=0,
        help="bytes per second each data connection may move (0: no limit); lets a test act "
        "while a transfer is still under way",
    )
    args = parser.parse_args()

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")

    handler = FTPHandler
    handler.authorizer = authorizer
    handler.banner = "test server ready"
    # An abandoned session must not outlive the test by long.
    handler.timeout = 60
    # A refused login is answered at once: the tests wait on replies with short timeouts.
    handler.auth_failed_timeout = 0

    if args.max_rate > 0:
        dtp = ThrottledDTPHandler
        dtp.read_limit = args.max_rate
        dtp.write_limit = args.max_rate
        handler.dtp_handler = dtp

    server = FTPServer(("127.0.0.1", args.port), handler)
    port = server.socket.getsockname()[1]
    print(f"LISTENING 127.0.0.1 {port}", flush=True)

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        server.serve_forever(handle_exit=False)
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        server.close_all()


if __name__ == "__main__":
    main()
