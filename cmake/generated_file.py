"""Writing of generated sources for the build's generators (schema/gen_schema.py,
exporter/gen_metrics.py)."""
import os


def write_if_changed(path, text, encoding="utf-8"):
    """Writes `text` unless the file already holds it; then only its time is updated, so that
    the build sees the output as newer than its inputs. The file is replaced whole, never left
    half written."""
    try:
        with open(path, encoding=encoding) as f:
            if f.read() == text:
                os.utime(path)
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding=encoding) as f:
        f.write(text)
    os.replace(tmp, path)
