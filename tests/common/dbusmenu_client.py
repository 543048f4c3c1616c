#!/usr/bin/python3
# A host's side of an exported menu, through libdbusmenu's own client (the library the Ayatana and
# GTK hosts build on): fetches the layout, finds an item by its labels from the root down, and
# clicks it the way a host does, or says how a keyboard reaches it in the menu a host draws.
#   dbusmenu_client.py <bus name> <object path> click <label> [<label> ...]
# Prints "clicked <id>" and exits 0 once the menu has answered the click without an error.
#   dbusmenu_client.py <bus name> <object path> steps <label> [<label> ...]
# Prints, for each label, how many presses of the Down key reach it in its (sub)menu: a host's
# menu stops only at items that are enabled, visible and no separator.
import sys

import gi

gi.require_version('Dbusmenu', '0.4')
from gi.repository import Dbusmenu, GLib  # noqa: E402

name, path, command, *labels = sys.argv[1:]
if command not in ('click', 'steps') or not labels:
    sys.exit('usage: dbusmenu_client.py <bus name> <object path> click|steps <label> [<label> ...]')

client = Dbusmenu.Client.new(name, path)
loop = GLib.MainLoop()
result = {'rc': 1, 'sent': False}


def finish(rc, text):
    print(text, flush=True)
    result['rc'] = rc
    loop.quit()
    return False


# A row's label is its title, then its detail after " — " when it has one; the title is enough.
def named(item, label):
    text = item.property_get('label') or ''
    return text == label or text.startswith(label + ' \u2014 ')


def find(item, path):
    for label in path:
        item = next((c for c in item.get_children() if named(c, label)), None)
        if item is None:
            return None
    return item


def stops(item):
    return (item.property_get('type') != 'separator' and item.property_get_bool('enabled')
            and item.property_get_bool('visible'))


def steps(item, path):
    counts = []
    for label in path:
        stopping = [c for c in item.get_children() if stops(c)]
        item = next((c for c in stopping if named(c, label)), None)
        if item is None:
            return None
        counts.append(str(stopping.index(item) + 1))
    return ' '.join(counts)


def on_layout(client):
    if result['sent']:
        return
    result['sent'] = True
    if command == 'steps':
        counts = steps(client.get_root(), labels)
        if counts is None:
            finish(3, 'no item ' + ' / '.join(labels))
        else:
            finish(0, counts)
        return
    item = find(client.get_root(), labels)
    if item is None:
        finish(3, 'no item ' + ' / '.join(labels))
        return
    item.handle_event('clicked', GLib.Variant('i', 0), 0)


def on_result(client, item, event, data, timestamp, error):
    if error:
        finish(2, 'error %s' % error)
    else:
        finish(0, 'clicked %d' % item.get_id())


client.connect('layout-updated', on_layout)
client.connect('event-result', on_result)
GLib.timeout_add_seconds(10, lambda: finish(4, 'timed out'))
loop.run()
sys.exit(result['rc'])
