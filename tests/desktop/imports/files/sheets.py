#!/usr/bin/env python3
# Writes the typed sheets behind the CSV files of this folder and has
# LibreOffice Calc save each as a spreadsheet saves it for a French owner:
# ";" between cells, cells as shown (number formats applied), UTF-8 or the
# legacy code page named. Rows of texts pasted from other programs, which a
# saved sheet does not keep as pasted (a tab, a vertical tab, a NUL), are
# added to the saved text.
#
#   tests/desktop/imports/files/sheets.py   (needs soffice: libreoffice-calc)
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

HEAD = '''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:styles><style:default-style style:family="table-cell"><style:text-properties fo:language="fr" fo:country="FR"/></style:default-style></office:styles>
<office:automatic-styles>
<number:number-style style:name="N2" number:language="fr" number:country="FR"><number:number number:decimal-places="2" number:min-decimal-places="2" number:min-integer-digits="1"/></number:number-style>
<number:number-style style:name="NG" number:language="fr" number:country="FR"><number:number number:decimal-places="0" number:min-integer-digits="1" number:grouping="true"/></number:number-style>
<number:number-style style:name="NG2" number:language="fr" number:country="FR"><number:number number:decimal-places="2" number:min-decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:number-style>
<number:number-style style:name="NS" number:language="fr" number:country="FR"><number:scientific-number number:decimal-places="5" number:min-decimal-places="5" number:min-integer-digits="1" number:min-exponent-digits="2"/></number:number-style>
<style:style style:name="two" style:family="table-cell" style:data-style-name="N2"/>
<style:style style:name="grouped" style:family="table-cell" style:data-style-name="NG"/>
<style:style style:name="money" style:family="table-cell" style:data-style-name="NG2"/>
<style:style style:name="sci" style:family="table-cell" style:data-style-name="NS"/>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Feuille1">
'''
TAIL = '</table:table></office:spreadsheet></office:body></office:document>\n'

# Code pages as LibreOffice numbers them.
UTF8, CP1252, LATIN1, CP1256 = 76, 1, 12, 38


def num(value, style=None):
    """A number cell, shown in `style` (two decimals, grouped, money, sci)."""
    return ('number', value, style)


def cell(value):
    if isinstance(value, tuple):
        _, number, style = value
        named = f' table:style-name="{style}"' if style else ''
        return f'<table:table-cell{named} office:value-type="float" office:value="{number}"><text:p>{number}</text:p></table:table-cell>'
    if value == '':
        return '<table:table-cell/>'
    text = value.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;')
    lines = ''.join(f'<text:p>{line}</text:p>' for line in text.split('\n'))  # a line break: two paragraphs
    return f'<table:table-cell office:value-type="string">{lines}</table:table-cell>'


TEMPLATE = ['reference', 'nom_fr', 'nom_ar', 'tva', 'decimal', 'niveau', 'contenance', 'code_barre', 'prix', 'a_partir_de']
CATALOGUE = ['Référence', 'Nom FR', 'Nom AR', 'TVA', 'Décimal', 'Niveau', 'Contenance', 'Code barre', 'Prix', 'À partir de']
PARTNERS = ['Code', 'Type', 'Nom', 'Téléphone', 'Adresse', 'NIF', 'NIS', 'RC', 'AI', 'Crédit', 'Solde']



def juice(carton, price):
    """Orange juice by the bottle and by the carton of `carton`."""
    return [CATALOGUE,
            ['JUS1', 'Jus d’orange 1 L', 'عصير برتقال 1 ل', 'std', 'non', 'piece', num(1), '6131234567817', num(120, 'two'), num(1)],
            ['JUS1', '', '', '', '', 'carton', num(carton), '6131234567824', num(price, 'two'), num(1)]]


def olives(decimal):
    return [CATALOGUE, ['OLV1', 'Olives vertes', 'زيتون أخضر', 'std', decimal, 'kg', num(1), '', num(650, 'two'), num(1)]]


SHEETS = {
    # A barcode column in LibreOffice's two-decimal number format.
    'catalogue-decimals': (UTF8, [CATALOGUE,
        ['EAU15', 'Eau minérale 1,5 L', 'مياه معدنية 1,5 ل', 'std', 'non', 'piece', num(1), num(6131234567893, 'two'), num(45, 'two'), num(1)]]),
    # The same in a grouped number format: U+00A0 between the groups.
    'catalogue-grouped': (UTF8, [CATALOGUE,
        ['EAU15', 'Eau minérale 1,5 L', 'مياه معدنية 1,5 ل', 'std', 'non', 'piece', num(1), num(6131234567893, 'grouped'), num(45, 'two'), num(1)]]),
    # An EAN-8 typed into a General column: its leading 0 is gone.
    'catalogue-ean8': (UTF8, [CATALOGUE,
        ['GOM1', 'Gomme', 'ممحاة', 'std', 'non', 'piece', num(1), num(1234565), num(20, 'two'), num(1)]]),
    # The purchase price beside the sale price, both headed "Prix".
    'catalogue-price-twice': (UTF8, [CATALOGUE[:8] + ['Prix', 'Prix', 'À partir de'],
        ['EAU15', 'Eau minérale 1,5 L', 'مياه معدنية 1,5 ل', 'std', 'non', 'piece', num(1), '6131234567893', num(32, 'two'), num(45, 'two'), num(1)]]),
    # Names pasted from other programs (the rows added below).
    'catalogue-control': (UTF8, [CATALOGUE]),
    # Windows-1252 holds no Arabic letter: a French name with Arabic in it,
    # in a file with no byte above 0x7F.
    'catalogue-cp1252': (CP1252, [TEMPLATE,
        ['EAU15', 'Eau Ifri مياه', 'مياه معدنية 1,5 ل', 'std', 'non', 'piece', num(1), '6131234567893', num(45, 'two'), num(1)]]),
    # Windows-1256 holds it all, but is no UTF-8.
    'catalogue-cp1256': (CP1256, [CATALOGUE,
        ['EAU15', 'Eau minérale 1,5 L', 'مياه معدنية 1,5 ل', 'std', 'non', 'piece', num(1), '6131234567893', num(45, 'two'), num(1)],
        ['SUC1', 'Sucre 1 kg', 'سكر 1 كغ', 'std', 'non', 'piece', num(1), '6131234567800', num(110, 'two'), num(1)]]),
    # Rates and names where the class goes.
    'catalogue-vat-rates': (UTF8, [CATALOGUE,
        ['SUC1', 'Sucre 1 kg', 'سكر 1 كغ', num(19), 'non', 'piece', num(1), '', num(110, 'two'), num(1)],
        ['RIZ1', 'Riz 1 kg', 'أرز 1 كغ', num(9), 'non', 'piece', num(1), '', num(90, 'two'), num(1)],
        ['SEL1', 'Sel 1 kg', 'ملح 1 كغ', 'TVA19', 'non', 'piece', num(1), '', num(30, 'two'), num(1)],
        ['HUI5', 'Huile 5 L', 'زيت 5 ل', '19%', 'non', 'piece', num(1), '', num(1200, 'two'), num(1)],
        ['PAI1', 'Pain', 'خبز', 'exonéré', 'non', 'piece', num(1), '', num(15, 'two'), num(1)]]),
    # A product without a maker's barcode, as the owner first types it.
    'catalogue-label': (UTF8, [CATALOGUE,
        ['BISC1', 'Biscuits maison', 'بسكويت منزلي', 'std', 'non', 'piece', num(1), '', num(60, 'two'), num(1)],
        ['BISC1', '', '', '', '', 'carton', num(12), '', num(690, 'two'), num(1)]]),
    # Cartons of 12, then the same file with cartons of 24.
    'catalogue-carton12': (UTF8, juice(12, 1380)),
    'catalogue-carton24': (UTF8, juice(24, 2700)),
    # Olives sold by the kilo, then the same file saying they are not.
    'catalogue-olives': (UTF8, olives('oui')),
    'catalogue-olives-whole': (UTF8, olives('non')),
    # The customers with all they hold.
    'partners-full': (UTF8, [PARTNERS,
        ['C1', 'Client', 'Superette Nour', '0550 12 34 56', 'Cité 500 logements, Blida', '216001234567890', '197516010012345', '16/00-1234567 B 12', '16012345678', num(50000, 'money'), ''],
        ['C2', 'Client', 'Café Atlas', '0661 22 33 44', 'Rue Larbi Ben M’hidi, Alger', '099916001234567', '', '', '', 'illimité', ''],
        ['C3', 'Client', 'Épicerie Amine', '0770 55 66 77', 'Bab Ezzouar', '', '', '', '', num(20000, 'money'), '']]),
    # A list sent to update the phones, with one customer more.
    'partners-phones': (UTF8, [PARTNERS[:4],
        ['C1', 'Client', 'Superette Nour', '0550 99 88 77'],
        ['C2', 'Client', 'Café Atlas', '0661 00 11 22'],
        ['C4', 'Client', 'Boulangerie Yasmine', '0555 44 33 22']]),
    # A list with the address column, its cell left empty.
    'partners-no-address': (UTF8, [['Code', 'Type', 'Nom', 'Adresse'],
        ['C1', 'Client', 'Superette Nour', '']]),
    # Identifiers and phones typed into General columns, shown in scientific
    # notation as Excel shows any number of 12 digits or more.
    'partners-scientific': (UTF8, [PARTNERS[:9],
        ['C1', 'Client', 'Superette Nour', '0550 12 34 56', 'Blida', num(216001234567890, 'sci'), '', '', ''],
        ['C2', 'Client', 'Café Atlas', num(213661223344, 'sci'), '', '', '', '', ''],
        ['C3', 'Client', 'Épicerie Amine', '', '', '', num(197516010012345, 'sci'), '', ''],
        ['F1', 'Fournisseur', 'Sarl Sidi Fruits', '', '', '', '', num(1600123456789, 'sci'), ''],
        ['F2', 'Fournisseur', 'Moulins du Sud', '', '', '', '', '', num(160123456789, 'sci')]]),
    # Two phone columns both headed "Téléphone".
    'partners-phone-twice': (UTF8, [['Code', 'Type', 'Nom', 'Téléphone', 'Téléphone'],
        ['C1', 'Client', 'Superette Nour', '0550 12 34 56', '0661 98 76 54']]),
    # An Arabic address saved in Windows-1252.
    'partners-cp1252': (CP1252, [['Code', 'Type', 'Nom', 'Adresse'],
        ['C1', 'Client', 'Superette Nour', 'حي 500 مسكن البليدة']]),
    # An Arabic name pasted with the right-to-left mark after it.
    'partners-rlm': (UTF8, [['Code', 'Type', 'Nom'],
        ['C5', 'Client', 'بقالة النور\u200f']]),
    # An opening balance of zero in the money format.
    'partners-zero': (UTF8, [['Code', 'Type', 'Nom', 'Solde'],
        ['C1', 'Client', 'Superette Nour', num(0, 'two')]]),
    # Tax numbers and phones typed into number columns: two decimals, thousands,
    # General (their leading 0 gone); the supplier's typed as text.
    'partners-numbers': (UTF8, [PARTNERS[:9],
        ['C1', 'Client', 'Superette Nour', '0550 12 34 56', 'Blida', num(216001234567, 'two'), '', '', ''],
        ['C2', 'Client', 'Café Atlas', '', '', '', '', '', num(16011234567, 'two')],
        ['C3', 'Client', 'Épicerie Amine', '', '', num(216001234567, 'grouped'), '', '', ''],
        ['C4', 'Client', 'Boulangerie Yasmine', '', '', num(216001234567), '', '', ''],
        ['C5', 'Client', 'Kiosque Sahel', num(550123456), '', '', '', '', ''],
        ['C6', 'Client', 'Alimentation Bab Ezzouar', '', '', '', num(197516010012345, 'two'), '', ''],
        ['F1', 'Fournisseur', 'Sarl Sidi Fruits', '021 23 45 67', '', '099916001234567', '097516010012345', '16/00-1234567 B 12', '16012345678']]),
    # French typography beside a name a code page lost.
    'partners-question-marks': (UTF8, [['Code', 'Type', 'Nom', 'Adresse'],
        ['C1', 'Client', 'Épicerie Pourquoi pas ?', 'Lot ? , Sétif'],
        ['C2', 'Client', '????? ??????', 'Blida']]),
    # A Latin-1 file whose bad byte is in a name on two lines.
    'partners-latin1-break': (LATIN1, [['Code', 'Type', 'Nom'],
        ['C1', 'Client', 'Café Atlas\nsuccursale 2']]),
    # EANs typed as references in number columns: scientific, two decimals.
    'catalogue-references': (UTF8, [CATALOGUE,
        [num(6131234567893, 'sci'), 'Eau minérale 1,5 L', 'مياه معدنية 1,5 ل', 'std', 'non', 'piece', num(1), '6131234567893', num(45, 'two'), num(1)],
        [num(6131234567800, 'sci'), 'Sucre 1 kg', 'سكر 1 كغ', 'std', 'non', 'piece', num(1), '6131234567800', num(110, 'two'), num(1)],
        [num(6131234567817, 'two'), 'Jus d’orange 1 L', 'عصير برتقال 1 ل', 'std', 'non', 'piece', num(1), '6131234567817', num(120, 'two'), num(1)]]),
    # An EAN-13 starting with 0 and an EAN-8 typed into General columns.
    'catalogue-lost-zeros': (UTF8, [CATALOGUE,
        ['CAF1', 'Café moulu 250 g', 'بن مطحون 250 غ', 'std', 'non', 'piece', num(1), num(612345678907), num(350, 'two'), num(1)],
        ['GOM2', 'Gomme blanche', 'ممحاة بيضاء', 'std', 'non', 'piece', num(1), num(123457), num(25, 'two'), num(1)]]),
    # Quantities typed with a dot between thousands, as text.
    'catalogue-thousand': (UTF8, [CATALOGUE,
        ['EAU15', 'Eau minérale 1,5 L', 'مياه معدنية 1,5 ل', 'std', 'non', 'piece', num(1), '6131234567893', num(45, 'two'), num(1)],
        ['EAU15', '', '', '', '', 'piece', num(1), '', num(40, 'two'), '1.000'],
        ['EAU15', '', '', '', '', 'carton', '12.000', '', num(480, 'two'), num(1)]]),
    # French typography beside an Arabic name a code page lost.
    'catalogue-question-marks': (UTF8, [CATALOGUE,
        ['BOI1', 'Boîte surprise ?', 'علبة مفاجأة ?', 'std', 'non', 'piece', num(1), '', num(150, 'two'), num(1)],
        ['COC1', 'Coca-Cola ?', 'كوكا كولا ?', 'std', 'non', 'piece', num(1), '', num(60, 'two'), num(1)],
        ['LOT1', 'Lot ? , Sétif', 'مجموعة سطيف', 'std', 'non', 'piece', num(1), '', num(900, 'two'), num(1)],
        ['SEL1', 'Sel 1 kg', '??? ????', 'std', 'non', 'piece', num(1), '', num(30, 'two'), num(1)]]),
    # A Windows-1252 file whose bad byte is in a name on two lines.
    'catalogue-cp1252-break': (CP1252, [TEMPLATE,
        ['EAU15', 'Eau minérale\n1,5 L', 'Ifri', 'std', 'non', 'piece', num(1), '6131234567893', num(45, 'two'), num(1)]]),
    # The biscuits again, with the maker's barcodes.
    'catalogue-label-barcodes': (UTF8, [CATALOGUE,
        ['BISC1', 'Biscuits maison', 'بسكويت منزلي', 'std', 'non', 'piece', num(1), '6131234567862', num(60, 'two'), num(1)],
        ['BISC1', '', '', '', '', 'carton', num(12), '6131234567879', num(690, 'two'), num(1)]]),
}

# Lines added to the saved text (in its code page).
ADDED = {
    'catalogue-control': [
        'EAU15;Eau\tminérale 1,5 L;مياه معدنية 1,5 ل;std;non;piece;1;6131234567893;45,00;1',
        'SUC1;Sucre 1 kg;سكر\x0b1 كغ;std;non;piece;1;6131234567800;110,00;1',
        'SEL1;Sel\x001 kg;ملح 1 كغ;std;non;piece;1;6131234567831;30,00;1',
    ],
}


def main():
    with tempfile.TemporaryDirectory() as work:
        for name, (charset, rows) in SHEETS.items():
            sheet = os.path.join(work, name + '.fods')
            with open(sheet, 'w', encoding='utf-8') as f:
                f.write(HEAD)
                for row in rows:
                    f.write('<table:table-row>' + ''.join(cell(c) for c in row) + '</table:table-row>\n')
                f.write(TAIL)
            subprocess.run(['soffice', '--headless', '--convert-to',
                            f'csv:Text - txt - csv (StarCalc):59,34,{charset},1,,1036,false,false,true',
                            '--outdir', HERE, sheet], check=True, stdout=subprocess.DEVNULL)
            if name in ADDED:
                with open(os.path.join(HERE, name + '.csv'), 'ab') as f:
                    for line in ADDED[name]:
                        f.write(line.encode('utf-8') + b'\n')


if __name__ == '__main__':
    sys.exit(main())
