object Form1: TForm
  Left = 0
  Top = 0
  Width = 400
  Height = 240
  Caption = 'Four codes'
  object Barcode1: TBarcode
    Left = 8
    Top = 8
    Width = 99
    Height = 70
    Font.Color = clWindowText
    Font.Height = 0
    Font.Name = 'Tarvik Sans'
    Font.Style = []
    AutoWidth = True
    BarColor = clBlack
    BackgroundColor = clWhite
    BarcodeType = btInterleaved2of5
    Digits = '0123456789'
    Version = 'Version 1.1'
    Author.Name = 'Tarvik Components'
    Author.Phone = '+1 555 0100'
    Author.Email = 'barcode@example.org'
    BarCaption = False
    RescaleEAN = True
  end
  object Barcode2: TBarcode
    Left = 140
    Top = 78
    Width = 203
    Height = 70
    Font.Color = clWindowText
    Font.Height = 0
    Font.Name = 'Tarvik Sans'
    Font.Style = []
    AutoWidth = True
    BarColor = clNavy
    BackgroundColor = clWhite
    BarcodeType = btCode39
    Digits = 'TARVIK-39'
    Version = 'Version 1.1'
    Author.Name = 'Tarvik Components'
    Author.Phone = '+1 555 0100'
    Author.Email = 'barcode@example.org'
    BarCaption = True
    RescaleEAN = True
  end
  object Barcode3: TBarcode
    Left = 0
    Top = 90
    Width = 123
    Height = 86
    Font.Color = clWindowText
    Font.Height = 0
    Font.Name = 'DejaVu Sans'
    Font.Style = []
    AutoWidth = True
    BarColor = clBlack
    BackgroundColor = clWhite
    BarcodeType = btEAN13
    Digits = '590123412345'
    Version = 'Version 1.1'
    Author.Name = 'Tarvik Components'
    Author.Phone = '+1 555 0100'
    Author.Email = 'barcode@example.org'
    BarCaption = True
    RescaleEAN = True
  end
  object Barcode4: TBarcode
    Left = 160
    Top = 100
    Width = 67
    Height = 70
    Font.Color = clWindowText
    Font.Height = 0
    Font.Name = 'Tarvik Sans'
    Font.Style = []
    AutoWidth = True
    BarColor = clBlack
    BackgroundColor = clYellow
    BarcodeType = btEAN8
    Digits = '9638507'
    Version = 'Version 1.1'
    Author.Name = 'Tarvik Components'
    Author.Phone = '+1 555 0100'
    Author.Email = 'barcode@example.org'
    BarCaption = False
    RescaleEAN = False
  end
end
