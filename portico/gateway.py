# Start-up script of the Fennlow extension gateway. The host runs it with the
# private interpreter:  python gateway.py --port N --user_root DIR --parent_pid PID
# The compiled `portico` module lies in this same folder.
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
if here not in sys.path:
    sys.path.insert(0, here)

import portico  # noqa: E402

if __name__ == "__main__":
    portico.init_and_run()
